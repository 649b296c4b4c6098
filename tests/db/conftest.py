"""Fixtures of the database tests: a private PostgreSQL server with the
extension created, and the SQLite extension's path. ctest passes the paths
in the environment (tests/db/CMakeLists.txt)."""

import os
import pathlib
import sqlite3

import pytest

import pg_server


def _env(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set: run these tests through ctest")
    return value


def new_server(name):
    server = pg_server.Server(
        pathlib.Path(_env("VARNOK_DB_SCRATCH")) / name,
        _env("VARNOK_PG_BINDIR"), _env("VARNOK_PG_PKGLIBDIR"), _env("VARNOK_PG_SHAREDIR"))
    server.install_tree()
    server.install_extension(_env("VARNOK_PG_MODULE"), _env("VARNOK_PG_EXTENSION_FILES").split(os.pathsep))
    return server


@pytest.fixture(scope="module")
def server(request):
    with new_server(request.module.__name__) as running:
        running.start()
        with running.connect() as connection:
            connection.cursor().execute("CREATE EXTENSION varnok")
        yield running


@pytest.fixture
def cursor(server):
    connection = server.connect()
    try:
        yield connection.cursor()
    finally:
        connection.close()


@pytest.fixture(scope="session")
def sqlite_module():
    return _env("VARNOK_SQLITE_MODULE")


@pytest.fixture
def sqlite_db(sqlite_module):
    connection = sqlite3.connect(":memory:")
    connection.enable_load_extension(True)
    connection.load_extension(sqlite_module)
    connection.enable_load_extension(False)
    try:
        yield connection
    finally:
        connection.close()
