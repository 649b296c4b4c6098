"""The extension's regression tests in PostgreSQL's own form: regress/sql/*.sql
run through pg_regress and psql against the private server, their output
compared with regress/expected/*.out."""

import os
import pathlib
import pwd
import shutil
import subprocess

import pytest

import pg_server
from conftest import new_server

HERE = pathlib.Path(__file__).resolve().parent / "regress"
# Each file stands alone: it makes what it uses and removes it.
TESTS = sorted(path.stem for path in (HERE / "sql").glob("*.sql"))


@pytest.fixture(scope="module")
def server():
    with new_server("regress") as running:
        running.start()
        # pg_regress --use-existing runs in a database it does not make.
        connection = running.connect()
        connection.cursor().execute("CREATE DATABASE varnok_regression TEMPLATE template0")
        connection.close()
        yield running


def test_pg_regress(server):
    pg_regress = os.environ.get("VARNOK_PG_REGRESS")
    if not pg_regress:
        pytest.fail("VARNOK_PG_REGRESS is not set: run these tests through ctest")
    # The inputs and outputs in a folder the server's user owns: pg_regress
    # runs as that user, who may not reach the source tree.
    work = server.folder / "regress"
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(HERE, work)
    if server.as_user:
        record = pwd.getpwnam(server.user)
        for path in [work, *work.rglob("*")]:
            os.chown(path, record.pw_uid, record.pw_gid)
    result = subprocess.run(
        server.as_user + [pg_regress, "--use-existing", f"--bindir={server.bindir}",
                          f"--host={server.socket}", f"--port={pg_server.PORT}",
                          f"--user={server.user}", "--dbname=varnok_regression",
                          f"--inputdir={work}", f"--outputdir={work}", *TESTS],
        capture_output=True, text=True)
    diffs = work / "regression.diffs"
    assert result.returncode == 0, (
        result.stdout + result.stderr + (diffs.read_text() if diffs.exists() else ""))
