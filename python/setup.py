"""Builds the package varnok for the Python that runs this: its compiled
module varnok._varnok by the project's CMake build (the core is in cipher/,
beside this folder), configured for this interpreter and pybind11's CMake
config, and built for that one target.

VARNOK_CMAKE_ARGS adds arguments to the configure step, for example
"-DVARNOK_SANITIZE=address,undefined" or "-DCMAKE_CXX_COMPILER=clang++".
VARNOK_BUILD_BASE moves setuptools' build folder and its metadata out of
this one (the default is python/build).
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
PROJECT = HERE.parent


def version():
    text = (PROJECT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Varnok VERSION (\S+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (PROJECT / "cipher").is_dir():
            sys.exit(f"setup.py: the project's C++ core is not in {PROJECT / 'cipher'}: build "
                     "from the project's own tree")
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(PROJECT), "-B", str(build),
                     "-DCMAKE_BUILD_TYPE=Release", "-DVARNOK_BUILD_TESTS=OFF",
                     f"-DPython_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("VARNOK_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        # CMAKE_BUILD_PARALLEL_LEVEL, when set, says how many jobs.
        jobs = [] if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") else \
            ["--parallel", str(self.parallel or os.cpu_count() or 1)]
        subprocess.run(["cmake", "--build", str(build), "--target", "varnok_python", *jobs],
                       check=True)
        built = list((build / "python" / "varnok").glob("_varnok*.so"))
        if len(built) != 1:
            sys.exit(f"setup.py: expected one module _varnok in {build / 'python' / 'varnok'}, "
                     f"found {[p.name for p in built]}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


BASE = os.environ.get("VARNOK_BUILD_BASE")
options = {}
if BASE:
    options = {"build": {"build_base": BASE}, "egg_info": {"egg_base": BASE}}
    pathlib.Path(BASE).mkdir(parents=True, exist_ok=True)

setup(
    name="varnok",
    version=version(),
    description="A reversible text cipher with a fixed stored format",
    license="MIT",
    python_requires=">=3.9",
    classifiers=[
        "Programming Language :: Python :: 3",
        "Programming Language :: C++",
        "Operating System :: POSIX :: Linux",
        "Typing :: Typed",
    ],
    packages=["varnok"],
    package_data={"varnok": ["py.typed", "__init__.pyi"]},
    include_package_data=False,
    ext_modules=[Extension("varnok._varnok", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options=options,
    zip_safe=False,
)
