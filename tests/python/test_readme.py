"""The README's Python section runs as written."""

import os
import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def python_examples():
    text = README.read_text()
    section = text[text.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_the_section_has_examples():
    assert len(python_examples()) >= 3


@pytest.mark.parametrize("index", range(len(python_examples())))
def test_example(index, tmp_path):
    # A file of its own, run as a script: Dask's worker processes import it.
    script = tmp_path / f"readme_example_{index}.py"
    script.write_text(python_examples()[index])
    code = compile(script.read_text(), str(script), "exec")
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        exec(code, {"__name__": "__main__", "__file__": str(script)})
    finally:
        os.chdir(cwd)
