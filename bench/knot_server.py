"""knotd for the benchmarks: one zone open to dynamic updates signed with a
TSIG key, its configuration, zone, key and journal all in a temporary folder,
listening on a free loopback port, pinned to CPUs of its own. The zone's
changes stay in knotd's journal (the zone file is never rewritten), as a
primary that takes frequent updates would keep them. Every wait is bounded;
stop() ends it and removes the folder.
"""
import base64
import os
import secrets
import shutil
import socket
import subprocess
import tempfile
import time

from server_load import stop_process

KEY_NAME = "lanbeam."


def free_port():
    # Free for TCP and UDP both: knotd listens on both.
    for _ in range(50):
        with socket.socket() as tcp:
            tcp.bind(("127.0.0.1", 0))
            port = tcp.getsockname()[1]
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                try:
                    udp.bind(("127.0.0.1", port))
                except OSError:
                    continue
            return port
    raise RuntimeError("no free loopback port")


class KnotServer:
    def __init__(self, zone, cpus):
        self.zone = zone.rstrip(".") + "."
        self.secret = base64.b64encode(secrets.token_bytes(32)).decode()
        self.folder = tempfile.mkdtemp(prefix="lanbeam-bench-knot-", dir="/var/tmp")
        self.port = free_port()
        with open(os.path.join(self.folder, f"{self.zone}zone"), "w") as f:
            f.write(f"$ORIGIN {self.zone}\n$TTL 3600\n@ IN SOA ns.{self.zone} hostmaster.{self.zone} 1 3600 900 "
                    f"604800 60\n@ IN NS ns.{self.zone}\nns IN A 127.0.0.1\n")
        with open(os.path.join(self.folder, "knot.conf"), "w") as f:
            f.write(f"""server:
    rundir: "{self.folder}"
    listen: 127.0.0.1@{self.port}
log:
  - target: stderr
    any: warning
database:
    storage: "{self.folder}"
key:
  - id: {KEY_NAME}
    algorithm: hmac-sha256
    secret: {self.secret}
acl:
  - id: update
    key: {KEY_NAME}
    action: update
template:
  - id: default
    storage: "{self.folder}"
    file: "%s.zone"
    zonefile-sync: -1
zone:
  - domain: {self.zone}
    acl: update
""")
        self.log = open(os.path.join(self.folder, "knotd.log"), "w")
        self.process = subprocess.Popen(["taskset", "-c", cpus, "knotd", "-c", os.path.join(self.folder, "knot.conf")],
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                        env={"PATH": "/usr/sbin:/usr/bin:/bin"})
        deadline = time.monotonic() + 30
        while not self.lookup(self.zone, "SOA"):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("knotd did not answer for its zone")
            time.sleep(0.1)

    def key_file(self, folder):
        """The key in the one-line form the server reads, written into `folder`."""
        path = os.path.join(folder, "dns.key")
        with open(path, "w") as f:
            f.write(f"{KEY_NAME}:{self.secret}\n")
        os.chmod(path, 0o600)
        return path

    def lookup(self, name, kind):
        done = subprocess.run(["kdig", "@127.0.0.1", "-p", str(self.port), "+tcp", "+short", "+time=2", "+retry=0",
                               name, kind], capture_output=True, text=True, timeout=10)
        return done.stdout.split()

    def stop(self):
        stop_process(self.process)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)
