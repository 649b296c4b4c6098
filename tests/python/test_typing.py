"""Type checkers see the package's types: mypy --strict, run for the
interpreter the package is installed in, accepts a typed user of it and
finds the faults of a wrong one."""

import pathlib
import subprocess
import sys

import pytest

EXAMPLE = pathlib.Path(__file__).with_name("typed_example.py")


def mypy(path, tmp_path):
    command = [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
               "--cache-dir", str(tmp_path / "cache"), "--python-executable", sys.executable,
               "--no-error-summary", "--hide-error-context", str(path)]
    done = subprocess.run(command, capture_output=True, text=True, cwd=tmp_path)
    return done.returncode, done.stdout + done.stderr


def test_a_typed_user_passes(tmp_path):
    code, output = mypy(EXAMPLE, tmp_path)
    assert code == 0, output


WRONG = [
    ("text: str = varnok.decode('00', b'k')", "incompatible types in assignment"),
    ("varnok.decode('00', 5)", "no overload variant"),
    ("varnok.encode('text', b'k')", "no overload variant"),
    ("varnok.check_many(['00'], errors='ignore')", "incompatible type"),
    ("r: list[bytes | None] = varnok.decode_many(['00'], b'k', findings=True)",
     "incompatible types in assignment"),
    ("varnok.rekey('00', b'k')", "missing positional argument"),
    ("varnok.no_such_function()", "has no attribute"),
]


@pytest.mark.parametrize("line, complaint", WRONG)
def test_a_wrong_user_is_told(line, complaint, tmp_path):
    wrong = tmp_path / "wrong.py"
    wrong.write_text("import varnok\n\n" + line + "\n")
    code, output = mypy(wrong, tmp_path)
    assert code == 1 and complaint in output.lower(), output


def test_the_example_runs():
    subprocess.run([sys.executable, "-W", "ignore", str(EXAMPLE)], check=True)
