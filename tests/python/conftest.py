"""Makes sure the module under test is the one this build made."""

import os
import pathlib

import pytest

import varnok


def pytest_report_header(config):
    return f"varnok {varnok.__version__} from {varnok.__file__}"


@pytest.fixture(scope="session", autouse=True)
def built_module():
    expected = os.environ.get("VARNOK_PYTHON_MODULE_DIR")
    if expected:
        assert pathlib.Path(varnok.__file__).parent == pathlib.Path(expected), varnok.__file__
