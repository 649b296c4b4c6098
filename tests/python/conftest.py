"""Makes sure the package under test is the one installed into the tests'
venv, as a user installs it."""

import os
import pathlib
import sys

import pytest

import varnok


def pytest_report_header(config):
    return f"varnok {varnok.__version__} from {varnok.__file__} under {sys.executable}"


@pytest.fixture(scope="session", autouse=True)
def installed_package():
    venv = os.environ.get("VARNOK_PYTHON_VENV")
    if venv:
        venv = pathlib.Path(venv).resolve()
        assert pathlib.Path(sys.prefix).resolve() == venv, sys.prefix
        site = pathlib.Path(varnok.__file__).resolve().parent.parent
        assert site.name == "site-packages" and venv in site.parents, varnok.__file__
