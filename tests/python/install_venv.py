"""Installs the package varnok as a user does, into a fresh venv that sees
the interpreter's own packages, and checks what was installed:

    install_venv.py VENV SOURCE_DIR BUILD_BASE

run with the interpreter to install for. Builds a wheel with pip wheel,
checks that it holds the package, then installs python/ with
pip install --no-build-isolation, with nothing fetched. VARNOK_CMAKE_ARGS
passes on to setup.py (the build's compiler, sanitizers, fallback key).
"""

import os
import pathlib
import shutil
import subprocess
import sys
import venv
import zipfile

PACKAGE = {"varnok/__init__.py", "varnok/__init__.pyi", "varnok/py.typed"}


def run(*command, **kwargs):
    print("+", " ".join(map(str, command)), flush=True)
    subprocess.run(list(map(str, command)), check=True, **kwargs)


def main(venv_dir, source_dir, build_base):
    venv_dir, source_dir = pathlib.Path(venv_dir), pathlib.Path(source_dir)
    shutil.rmtree(venv_dir, ignore_errors=True)
    venv.EnvBuilder(system_site_packages=True, with_pip=True).create(venv_dir)
    python = venv_dir / "bin" / "python"
    pip = [python, "-m", "pip", "--disable-pip-version-check", "--no-input"]
    env = dict(os.environ, VARNOK_BUILD_BASE=build_base, PIP_NO_INDEX="1")
    # setuptools before 70.1 builds wheels with the package wheel, which an
    # interpreter of its own may lack: Debian's python3-wheel-whl has it.
    if subprocess.run([python, "-c", "import wheel"], capture_output=True).returncode != 0:
        run(*pip, "install", *pathlib.Path("/usr/share/python-wheels").glob("wheel-*.whl"),
            env=env)
    wheels = venv_dir / "wheels"
    run(*pip, "wheel", "--no-build-isolation", "--no-deps", "-w", wheels, source_dir / "python",
        env=env)
    [wheel] = wheels.glob("varnok-*.whl")
    names = set(zipfile.ZipFile(wheel).namelist())
    compiled = [n for n in names if n.startswith("varnok/_varnok") and n.endswith(".so")]
    assert PACKAGE <= names and len(compiled) == 1, sorted(names)
    run(*pip, "install", "--no-build-isolation", source_dir / "python", env=env)
    if os.environ.get("VARNOK_SANITIZED"):
        return  # imported only with the sanitizer's run-time, by the tests
    # Imported from the venv, from any folder but the source's.
    run(python, "-c", "import sys, varnok; assert varnok.__file__.startswith(sys.prefix), "
        "varnok.__file__; print(varnok.__version__, 'from', varnok.__file__)", cwd=venv_dir)


if __name__ == "__main__":
    main(*sys.argv[1:])
