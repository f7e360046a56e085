#!/usr/bin/env python3
"""lanbeam-server under load, everything on loopback.

wrk sends update requests from many distinct hosts, each with its own
credential: first reports that change nothing (answered from memory), then
reports that each change an address (each waits for its commit, which it
shares with the others that arrived meanwhile). nginx, answering the same
requests with a fixed 204 in the same run, shows what this machine's loopback
HTTP costs by itself: the ratio line compares the two. Then the server is
filled to 100,000 known hosts and its memory read from /proc, once after the
reports and once after a restart that loads them all from the database.
With --soak, mixed reports follow for ten minutes while the resident memory
is sampled, and the growth is reported.

The server and nginx run pinned to --cpus, wrk to --load-cpus (the same CPUs
unless told otherwise), so that on a larger machine the figures stand for a
machine with that many cores. Prints Markdown tables.

    bench/server_load.py --server build/lanbeam-server [--cpus 0,1] [--load-cpus 2,3]
        [--seconds 10] [--connections 64] [--hosts 10000] [--known 100000] [--soak [--soak-seconds 600]]
"""
import argparse
import base64
import hashlib
import hmac
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
WRK_THREADS = 2

# What the server is to reach on a 2-core machine; the bench says whether it did.
UNCHANGED_RATIO = 0.5  # of nginx's requests per second
UNCHANGED_P99_MS = 10
CHANGED_RATE = 5000
CHANGED_P99_MS = 50
MEMORY_MIB = 64


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    sys.exit(f"timed out waiting for {what}")


def stop_process(process, sig=signal.SIGTERM, seconds=30):
    """Asks `process` to stop with `sig`; kills it if it has not within `seconds`."""
    if process.poll() is not None:
        return
    process.send_signal(sig)
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=seconds)


def milliseconds(text):
    number, unit = re.fullmatch(r"([\d.]+)(us|ms|s|m)", text).groups()
    return float(number) * {"us": 0.001, "ms": 1, "s": 1000, "m": 60000}[unit]


class Wrk:
    def __init__(self, load_cpus, connections):
        self.load_cpus = load_cpus
        self.connections = connections

    def run(self, url, seconds, mode, hosts_file, count=0):
        return self.finish(self.start(url, seconds, mode, hosts_file, count), seconds)

    def start(self, url, seconds, mode, hosts_file, count=0):
        """wrk in the background, for loads that run side by side; finish() reads it."""
        command = ["taskset", "-c", self.load_cpus, "wrk", f"-t{WRK_THREADS}", f"-c{self.connections}",
                   f"-d{seconds}s", "--timeout", "10s", "--latency", "-s", os.path.join(HERE, "server_load.lua"), url,
                   "--", mode, hosts_file, str(count), str(WRK_THREADS)]
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    @staticmethod
    def finish(load, seconds):
        try:
            out, err = load.communicate(timeout=seconds + 60)
        finally:
            if load.poll() is None:
                load.kill()
                load.wait()
        if load.returncode != 0 or "Requests/sec" not in out or not re.search(r"^\s+99%", out, re.M):
            sys.exit(f"wrk said:\n{out}{err}")
        rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out)[1])
        # wrk's own latency distribution (--latency), not the mean.
        latency = dict(re.findall(r"^\s+(50|99)%\s+(\S+)\s*$", out, re.M))
        non_2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
        errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
        failed = (int(non_2xx[1]) if non_2xx else 0) + (sum(map(int, errors.groups())) if errors else 0)
        return {"rate": rate, "p50": milliseconds(latency["50"]), "p99": milliseconds(latency["99"]),
                "failed": failed}


def memory_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        status = f.read()
    return {key: int(re.search(rf"{key}:\s+(\d+) kB", status)[1]) for key in ("VmRSS", "VmHWM")}


def credential_line(name, host, secret):
    # The credentials file's form: HMAC-SHA256 of the secret keyed by a
    # random salt; the server reads the file itself.
    salt = secrets.token_bytes(16)
    digest = hmac.new(salt, secret.encode(), hashlib.sha256).hexdigest()
    return f"client {name} {host} {salt.hex()} {digest}\n"


def basic(name, secret):
    return "Basic " + base64.b64encode(f"{name}:{secret}".encode()).decode()


class Server:
    """lanbeam-server on loopback, pinned, started and stopped with bounded waits."""

    def __init__(self, binary, config, folder, cpus, log_name="server.log"):
        self.log = open(os.path.join(folder, log_name), "a+")
        self.log.seek(0, os.SEEK_END)
        start = self.log.tell()
        self.process = subprocess.Popen(["taskset", "-c", cpus, binary, "--config", config], stderr=self.log,
                                        env={"PATH": os.environ["PATH"], "LANBEAM_LOG": "info"})

        def listening():
            self.log.seek(start)
            return re.search(r"taking reports on [^ ]*:(\d+)/\S*, dashboard on [^ ]*:(\d+)/", self.log.read())
        found = wait_for(listening, 120, "lanbeam-server to listen")
        self.url = f"http://127.0.0.1:{found[1]}/update"
        self.metrics_url = f"http://127.0.0.1:{found[2]}/metrics"

    def known_hosts(self):
        return self.metric("lanbeam_server_hosts")

    def metric(self, series):
        """One series' value from /metrics, `series` as written there (labels and all)."""
        with urllib.request.urlopen(self.metrics_url, timeout=10) as response:
            return int(float(re.search(rf"^{re.escape(series)} (\S+)$", response.read().decode(), re.M)[1]))

    def stop(self):
        stop_process(self.process, seconds=60)
        self.log.close()


def fill(server, wrk, fill_file, count, hosts_already):
    """Reports new hosts until the server knows `count` of them (bounded)."""
    new = count - hosts_already
    for _ in range(5):
        # A new host is a commit: several thousand a second.
        wrk.run(server.url, max(10, new // 3000), "fill", fill_file, new)
        if server.known_hosts() >= count:
            return
    sys.exit(f"the server knows {server.known_hosts()} hosts, not {count}")


def soak(server, wrk, hosts_file, seconds, every):
    """Mixed reports for `seconds`, the resident memory sampled every `every` seconds."""
    command = ["taskset", "-c", wrk.load_cpus, "wrk", f"-t{WRK_THREADS}", f"-c{wrk.connections}", f"-d{seconds}s",
               "--timeout", "10s", "-s", os.path.join(HERE, "server_load.lua"), server.url, "--", "mixed", hosts_file,
               "0", str(WRK_THREADS)]
    load = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    samples = []
    started = time.monotonic()
    try:
        while load.poll() is None and time.monotonic() - started < seconds + 60:
            samples.append((time.monotonic() - started, memory_kib(server.process.pid)["VmRSS"]))
            time.sleep(every)
        out, _ = load.communicate(timeout=60)
    finally:
        if load.poll() is None:
            load.kill()
            load.wait()
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out)[1])
    return rate, samples


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--cpus", default="0,1", help="CPUs of the server and nginx (taskset's list)")
    parser.add_argument("--load-cpus", help="CPUs of wrk; the same as --cpus unless given")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--hosts", type=int, default=10000, help="distinct hosts, each with its own credential")
    parser.add_argument("--known", type=int, default=100000, help="hosts the server holds for the memory figures")
    parser.add_argument("--soak", action="store_true", help="then mixed reports for --soak-seconds")
    parser.add_argument("--soak-seconds", type=int, default=600)
    parser.add_argument("--sample-every", type=int, default=5)
    args = parser.parse_args()
    load_cpus = args.load_cpus or args.cpus
    wrk = Wrk(load_cpus, args.connections)
    rows = []

    # The database on a real disk, not a memory file system: commits sync.
    with tempfile.TemporaryDirectory(dir="/var/tmp") as folder:
        config = os.path.join(folder, "lanbeam-server.ini")
        with open(config, "w") as f:
            f.write(f"[Server]\nListen = 127.0.0.1:0\nDashboard = 127.0.0.1:0\nDatabase = {folder}/lanbeam.db\n"
                    f"Credentials = {folder}/credentials\nMaxConnections = 1000\nMaxHosts = {args.known}\n")
        # One credential for any host through the server's own command, for
        # the memory fill; one per host besides, written as the file holds them.
        added = subprocess.run([args.server, "--config", config, "add-client", "bench", "--any-host"],
                               check=True, capture_output=True, text=True).stdout
        fill_file = os.path.join(folder, "fill.txt")
        with open(fill_file, "w") as f:
            f.write(f"f {basic('bench', re.search(r'Url = http://bench:([0-9a-f]+)@', added)[1])}\n")
        hosts_file = os.path.join(folder, "hosts.txt")
        with open(os.path.join(folder, "credentials"), "a") as credentials, open(hosts_file, "w") as hosts:
            for i in range(args.hosts):
                secret = secrets.token_hex(20)
                credentials.write(credential_line(f"c{i}", f"h{i}", secret))
                hosts.write(f"h{i} {basic(f'c{i}', secret)}\n")

        # nginx on a port of its own, beside the server, on the same CPUs.
        nginx_port = free_port()
        nginx_conf = os.path.join(folder, "nginx.conf")
        with open(nginx_conf, "w") as f:
            f.write(f"""worker_processes 2; pid {folder}/nginx.pid; error_log {folder}/nginx-error.log; daemon off;
events {{ worker_connections 1024; }}
http {{ access_log off; server {{ listen 127.0.0.1:{nginx_port}; location / {{ return 204; }} }} }}
""")
        server = Server(args.server, config, folder, args.cpus)
        try:
            nginx = subprocess.Popen(["taskset", "-c", args.cpus, "nginx", "-c", nginx_conf, "-p", folder])
            try:
                def answering():
                    try:
                        return urllib.request.urlopen(f"http://127.0.0.1:{nginx_port}/", timeout=1).status == 204
                    except OSError:
                        return False
                wait_for(answering, 20, "nginx")
                # Every host known once, so that "same" is answered from memory.
                wrk.run(server.url, 5, "same", hosts_file)
                if server.known_hosts() != args.hosts:
                    sys.exit(f"the server knows {server.known_hosts()} hosts after the first reports, not {args.hosts}")
                ceiling = wrk.run(f"http://127.0.0.1:{nginx_port}/update", args.seconds, "same", hosts_file)
                unchanged = wrk.run(server.url, args.seconds, "same", hosts_file)
                changed = wrk.run(server.url, args.seconds, "changed", hosts_file)
            finally:
                nginx.send_signal(signal.SIGQUIT)
                nginx.wait(timeout=30)
            rows.append(("lanbeam-server, report unchanged (memory)", unchanged))
            rows.append(("lanbeam-server, report changed (commit)", changed))
            rows.append(("nginx, fixed 204 (the machine's ceiling)", ceiling))

            fill(server, wrk, fill_file, args.known, args.hosts)
            after_reports = memory_kib(server.process.pid)
        finally:
            server.stop()
        server = Server(args.server, config, folder, args.cpus)
        try:
            known = server.known_hosts()
            after_start = memory_kib(server.process.pid)
            soaked = soak(server, wrk, hosts_file, args.soak_seconds, args.sample_every) if args.soak else None
        finally:
            server.stop()

    ratio = unchanged["rate"] / ceiling["rate"]
    print(f"wrk: {WRK_THREADS} threads, {args.connections} connections, {args.seconds} s each, {args.hosts} hosts "
          f"each with its own credential; server and nginx on CPUs {args.cpus}, wrk on CPUs {load_cpus}, "
          f"{os.cpu_count()} CPUs in the machine\n")
    print("| what | requests/s | p50 | p99 | failed |")
    print("|---|---|---|---|---|")
    for name, r in rows:
        print(f"| {name} | {r['rate']:,.0f} | {r['p50']:.2f} ms | {r['p99']:.2f} ms | {r['failed']} |")
    print(f"\nunchanged / nginx: {ratio:.2f} (target ≥ {UNCHANGED_RATIO}: {verdict(ratio >= UNCHANGED_RATIO)}); "
          f"unchanged p99 {unchanged['p99']:.2f} ms (≤ {UNCHANGED_P99_MS}: "
          f"{verdict(unchanged['p99'] <= UNCHANGED_P99_MS)}); changed {changed['rate']:,.0f}/s "
          f"(≥ {CHANGED_RATE:,}: {verdict(changed['rate'] >= CHANGED_RATE)}), p99 {changed['p99']:.2f} ms "
          f"(≤ {CHANGED_P99_MS}: {verdict(changed['p99'] <= CHANGED_P99_MS)})\n")
    print(f"| memory, {args.known:,} known hosts | VmRSS | VmHWM |")
    print("|---|---|---|")
    print(f"| after the load above and {args.known - args.hosts:,} new hosts reported | "
          f"{mib(after_reports['VmRSS'])} | {mib(after_reports['VmHWM'])} |")
    print(f"| after a restart that loaded {known:,} hosts from the database | {mib(after_start['VmRSS'])} | "
          f"{mib(after_start['VmHWM'])} |")
    worst = max(after_reports["VmRSS"], after_start["VmRSS"]) / 1024
    print(f"\nresident memory ≤ {MEMORY_MIB} MiB: {verdict(worst <= MEMORY_MIB)}")
    if soaked:
        rate, samples = soaked
        # The first minute fills caches (SQLite's pages, the allocator's
        # arenas); growth is what comes after it.
        settled = [kib for at, kib in samples if at >= 60] or [kib for _, kib in samples]
        print(f"\nsoak: {args.soak_seconds} s of mixed reports (one in five commits) to {known:,} known hosts, "
              f"{rate:,.0f} requests/s, VmRSS sampled every {args.sample_every} s ({len(samples)} samples)\n")
        print("| VmRSS at start | after 1 min | at the end | lowest after 1 min | highest after 1 min | growth after 1 min |")
        print("|---|---|---|---|---|---|")
        print(f"| {mib(samples[0][1])} | {mib(settled[0])} | {mib(samples[-1][1])} | {mib(min(settled))} | "
              f"{mib(max(settled))} | {(settled[-1] - settled[0]) / 1024:+.1f} MiB |")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def verdict(met):
    return "met" if met else "MISSED"


if __name__ == "__main__":
    if not shutil.which("wrk") or not shutil.which("nginx") or not shutil.which("taskset"):
        sys.exit("needs wrk, nginx and taskset (scripts/bench-server installs them)")
    main()
