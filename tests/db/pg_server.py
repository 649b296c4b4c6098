"""A private PostgreSQL 15 server for the tests and benchmarks.

The server's bin, lib and share trees are copied under a folder of the
caller's with the same relative layout (PostgreSQL finds its library and
share folders relative to its binaries), the extension is installed there,
and the server runs on a Unix socket in that folder with no TCP listener.
Nothing of the system's PostgreSQL folders or clusters is touched. Run as
root, the server runs as the user `postgres`, which refuses root.
"""

import os
import pathlib
import pwd
import shutil
import stat
import subprocess
import tempfile

PORT = 5432  # names the socket file only: listen_addresses is empty


def _run_as(user):
    if os.geteuid() != 0:
        return []
    return ["runuser", "-u", user, "--"]


def _open_to_others(folder):
    """Whether every existing folder from / down to `folder` lets others in."""
    for path in [folder, *folder.parents]:
        if path.exists() and not path.stat().st_mode & stat.S_IXOTH:
            return False
    return True


class Server:
    """Use as a context manager: the server stops on every way out."""

    def __init__(self, folder, bindir, pkglibdir, sharedir, user="postgres"):
        self.folder = pathlib.Path(folder).resolve()
        self.as_user = _run_as(user)
        self.temporary = None
        if self.as_user and not _open_to_others(self.folder.parent):
            # The server's user cannot reach a build tree under a closed
            # folder (a home directory, say): a folder of the system's
            # temporary one serves instead, removed at the end.
            self.temporary = tempfile.mkdtemp(prefix="varnok-pg-")
            os.chmod(self.temporary, 0o755)
            self.folder = pathlib.Path(self.temporary) / self.folder.name
        self.system = {"bin": pathlib.Path(bindir), "lib": pathlib.Path(pkglibdir),
                       "share": pathlib.Path(sharedir)}
        self.tree = self.folder / "tree"
        # The same absolute paths under the tree: the same relative layout.
        self.bindir, self.pkglibdir, self.sharedir = (
            self.tree / path.relative_to("/") for path in self.system.values())
        self.data = self.folder / "data"
        self.socket = self.folder / "socket"
        self.log = self.folder / "server.log"
        self.user = user if self.as_user else pwd.getpwuid(os.geteuid()).pw_name
        if len(str(self.socket / f".s.PGSQL.{PORT}")) > 100:
            raise RuntimeError(f"socket path too long for a Unix socket: {self.socket}")

    # -- the tree -----------------------------------------------------------
    def install_tree(self):
        self.stop_leftover()
        if self.folder.exists():
            shutil.rmtree(self.folder)
        for name, source in self.system.items():
            target = self.tree / source.relative_to("/")
            shutil.copytree(source, target, symlinks=True)
        self.folder.chmod(0o755)

    def install_extension(self, module, extension_files):
        """Copies the module into the tree's $libdir and the control and
        script files into its share/extension."""
        shutil.copy2(module, self.pkglibdir / "varnok.so")
        for path in extension_files:
            shutil.copy2(path, self.sharedir / "extension" / pathlib.Path(path).name)

    # -- the server ---------------------------------------------------------
    def _own(self, path):
        path.mkdir(mode=0o700, exist_ok=True)
        if self.as_user:
            record = pwd.getpwnam(self.user)
            os.chown(path, record.pw_uid, record.pw_gid)

    def _tool(self, name, *args, check=True):
        command = self.as_user + [str(self.bindir / name), *map(str, args)]
        result = subprocess.run(command, capture_output=True, text=True)
        if check and result.returncode != 0:
            log = self.log.read_text(errors="replace") if self.log.exists() else ""
            raise RuntimeError(f"{name} failed ({result.returncode}):\n{result.stdout}\n"
                               f"{result.stderr}\n{log}")
        return result

    def start(self, **settings):
        self._own(self.data)
        self._own(self.socket)
        if self.as_user:
            readable = subprocess.run(self.as_user + ["test", "-r", str(self.bindir / "postgres")])
            if readable.returncode != 0:
                raise RuntimeError(f"the user {self.user} cannot read {self.tree}: every folder "
                                   "above the build tree must be open to other users")
        self._tool("initdb", "-D", self.data, "-U", self.user, "-A", "trust", "-E", "UTF8",
                   "--locale=C", "--no-sync")
        config = {"listen_addresses": "''", "unix_socket_directories": f"'{self.socket}'",
                  "port": PORT, "fsync": "off", "synchronous_commit": "off",
                  "full_page_writes": "off", "max_worker_processes": 16,
                  "max_parallel_workers": 8, "max_connections": 40, "shared_buffers": "'64MB'",
                  "logging_collector": "off", "jit": "off"}
        config.update(settings)
        with open(self.data / "postgresql.auto.conf", "a") as conf:
            for name, value in config.items():
                conf.write(f"{name} = {value}\n")
        self.log.touch()
        if self.as_user:
            record = pwd.getpwnam(self.user)
            os.chown(self.log, record.pw_uid, record.pw_gid)
        self._tool("pg_ctl", "-D", self.data, "-l", self.log, "-w", "-t", "60", "start")

    def stop(self):
        if (self.data / "postmaster.pid").exists():
            self._tool("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop", check=False)
        if self.temporary:
            shutil.rmtree(self.temporary, ignore_errors=True)

    def stop_leftover(self):
        """Stops a server that an earlier run left behind in this folder."""
        if (self.data / "postmaster.pid").exists() and (self.bindir / "pg_ctl").exists():
            self._tool("pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop", check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # -- clients ------------------------------------------------------------
    def dsn(self, database="postgres"):
        return f"host={self.socket} port={PORT} user={self.user} dbname={database}"

    def connect(self, database="postgres"):
        import psycopg2  # only the callers that talk to the server need it
        connection = psycopg2.connect(self.dsn(database))
        connection.autocommit = True
        return connection

    def psql(self, *args, input=None, check=True):
        """Runs the tree's psql as the server's user; returns the result."""
        command = [str(self.bindir / "psql"), "-X", "-h", str(self.socket), "-p", str(PORT),
                   "-U", self.user, "-d", "postgres", *args]
        result = subprocess.run(command, input=input, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise RuntimeError(f"psql failed ({result.returncode}):\n{result.stdout}\n"
                               f"{result.stderr}")
        return result
