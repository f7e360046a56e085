"""A throwaway PostgreSQL cluster for the benchmarks.

initdb in a temporary folder on the disk, the server listening on a Unix
socket in that folder only, run as the postgres user (initdb refuses root), pinned to
CPUs of its own. Unlike the tests' cluster it syncs its commits, as the
server's SQLite database does, so that the figures compare like with like.
Every wait is bounded; stop() ends the server and removes the folder.
"""
import glob
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time

from server_load import stop_process


def postgres_bin():
    """The newest installed PostgreSQL's programs, or None."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"), key=lambda p: int(p.split("/")[4]))
    return os.path.dirname(found[-1]) if found else None


class PostgresCluster:
    USER = "lanbeam"

    def __init__(self, cpus):
        self.bin = postgres_bin()
        if self.bin is None:
            raise RuntimeError("no PostgreSQL under /usr/lib/postgresql (scripts/bench-server installs it)")
        # A folder of its own: the postgres user cannot enter the caller's.
        self.folder = folder = tempfile.mkdtemp(prefix="lanbeam-bench-postgres-", dir="/var/tmp")
        self.process = None
        user = pwd.getpwnam("postgres")
        os.chown(folder, user.pw_uid, user.pw_gid)
        data = os.path.join(folder, "data")
        self._as_postgres([f"{self.bin}/initdb", "-D", data, "-A", "trust", "-U", self.USER, "-E", "UTF8",
                           "--locale=C", "--no-sync"], timeout=120)
        self.log = open(os.path.join(folder, "postgres.log"), "w")
        # --pdeathsig: should the bench die without stop(), the server
        # gets its immediate stop instead of outliving it.
        self.process = subprocess.Popen(
            ["taskset", "-c", cpus, "setpriv", "--reuid=postgres", "--regid=postgres", "--clear-groups",
             "--pdeathsig=QUIT", "--", f"{self.bin}/postgres", "-D", data, "-k", folder, "-c", "listen_addresses=",
             "-c", "max_connections=200", "-c", "log_min_messages=warning"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, env=self._env())
        deadline = time.monotonic() + 60
        while subprocess.run([f"{self.bin}/pg_isready", "-q", "-h", folder], env=self._env(),
                             timeout=10).returncode != 0:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                with open(os.path.join(folder, "postgres.log")) as log:
                    raise RuntimeError(f"the PostgreSQL server did not start:\n{log.read()}")
            time.sleep(0.1)

    def create_database(self, name):
        self.sql("postgres", f"CREATE DATABASE {name}")
        return f"postgresql://{self.USER}@/{name}?host={self.folder}"

    def sql(self, database, statement):
        """Runs `statement` in `database`: its rows, unaligned, fields split by "|"."""
        done = subprocess.run([f"{self.bin}/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", self.folder,
                               "-U", self.USER, "-d", database, "-c", statement],
                              capture_output=True, text=True, env=self._env(), timeout=60)
        if done.returncode != 0:
            raise RuntimeError(f"psql: {done.stderr}")
        return done.stdout

    def stop(self):
        if self.process is not None:
            # SIGINT, a fast stop: open sessions are ended, then the server exits.
            stop_process(self.process, signal.SIGINT)
            self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def _as_postgres(self, argv, timeout):
        done = subprocess.run(["setpriv", "--reuid=postgres", "--regid=postgres", "--clear-groups", "--"] + argv,
                              capture_output=True, text=True, env=self._env(), timeout=timeout)
        if done.returncode != 0:
            self.stop()
            raise RuntimeError(f"{os.path.basename(argv[0])} failed: {done.stderr}")

    @staticmethod
    def _env():
        return {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
