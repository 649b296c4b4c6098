"""CREATE EXTENSION varnok in a private server from a package's files alone.

    check_deb_postgres.py ROOT SCRATCH BINDIR PKGLIBDIR SHAREDIR

ROOT is where the package was unpacked; the module, the control file and
the script are taken from the paths that pg_config names, under ROOT.
Prints what the extension decodes the README's first example to.
"""

import pathlib
import sys

import pg_server

root, scratch, bindir, pkglibdir, sharedir = map(pathlib.Path, sys.argv[1:6])
inside = [root / path.relative_to("/") for path in (pkglibdir, sharedir)]
module = inside[0] / "varnok.so"
files = [inside[1] / "extension" / name for name in ("varnok.control", "varnok--1.0.sql")]
server = pg_server.Server(scratch, bindir, pkglibdir, sharedir)
server.install_tree()
server.install_extension(module, files)
with server:
    server.start()
    result = server.psql("-At", "-c", "CREATE EXTENSION varnok",
                         "-c", "SELECT convert_from(varnok_decode('00100317', ''), 'UTF8')")
print(result.stdout.splitlines()[-1])
