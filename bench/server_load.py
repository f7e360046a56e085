#!/usr/bin/env python3
"""lanbeam-server under load: wrk sends update requests from many hosts on
loopback, first reports that change nothing (answered from memory), then
reports that each change something (each waits for its commit, which it
shares with the others that arrived meanwhile). nginx, answering the same
requests with a fixed 200 in the same run, shows what this machine's
loopback HTTP costs by itself. Prints a Markdown table.

    bench/server_load.py --server build/lanbeam-server [--seconds 10] [--connections 64]
"""
import argparse
import base64
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    sys.exit(f"timed out waiting for {what}")


def run_wrk(url, seconds, connections, mode, authorization):
    out = subprocess.run(["wrk", "-t2", f"-c{connections}", f"-d{seconds}s", "--latency", "-s",
                          os.path.join(HERE, "server_load.lua"), url, "--", mode, authorization],
                         check=True, capture_output=True, text=True, timeout=seconds + 60).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out)[1])
    latency = dict(re.findall(r"^\s+(50|99)%\s+(\S+)$", out, re.M))
    non_2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return rate, latency.get("50", "?"), latency.get("99", "?"), int(non_2xx[1]) if non_2xx else 0


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmHWM:\s+(\d+)", f.read())[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--connections", type=int, default=64)
    args = parser.parse_args()
    rows = []
    # The database on a real disk, not a memory file system: commits sync.
    with tempfile.TemporaryDirectory(dir="/var/tmp") as folder:
        config = os.path.join(folder, "lanbeam-server.ini")
        with open(config, "w") as f:
            f.write(f"[Server]\nListen = 127.0.0.1:0\nDashboard = 127.0.0.1:0\nDatabase = {folder}/lanbeam.db\n"
                    f"Credentials = {folder}/credentials\nMaxConnections = 1000\n")
        added = subprocess.run([args.server, "--config", config, "add-client", "bench", "--any-host"],
                               check=True, capture_output=True, text=True).stdout
        secret = re.search(r"Url = http://bench:([0-9a-f]+)@", added)[1]
        authorization = "Basic " + base64.b64encode(f"bench:{secret}".encode()).decode()
        log = open(os.path.join(folder, "server.log"), "w+")
        server = subprocess.Popen([args.server, "--config", config], stderr=log,
                                  env={"PATH": os.environ["PATH"], "LANBEAM_LOG": "info"})
        try:
            def listening():
                log.seek(0)
                return re.search(r"taking reports on [^ ]*:(\d+)/", log.read())
            port = int(wait_for(listening, 20, "lanbeam-server")[1])
            url = f"http://127.0.0.1:{port}/update"
            # Every host known once, so that "same" is answered from memory.
            run_wrk(url, 2, args.connections, "same", authorization)
            for mode, what in (("same", "report unchanged (memory)"), ("changed", "report changed (commit)")):
                rate, p50, p99, failed = run_wrk(url, args.seconds, args.connections, mode, authorization)
                rows.append((f"lanbeam-server, {what}", rate, p50, p99, failed))
            rows.append(("lanbeam-server peak memory", peak_memory_kib(server.pid), "", "", ""))
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)

        nginx_conf = os.path.join(folder, "nginx.conf")
        with open(nginx_conf, "w") as f:
            f.write(f"""worker_processes 2; pid {folder}/nginx.pid; error_log {folder}/nginx-error.log; daemon off;
events {{ worker_connections 1024; }}
http {{ access_log off; server {{ listen 127.0.0.1:{port}; location / {{ return 200 "nochg"; }} }} }}
""")
        nginx = subprocess.Popen(["nginx", "-c", nginx_conf, "-p", folder])
        try:
            def answering():
                try:
                    return urllib.request.urlopen(f"http://127.0.0.1:{port}/update", timeout=1).status == 200
                except OSError:
                    return False
            wait_for(answering, 20, "nginx")
            rate, p50, p99, failed = run_wrk(url, args.seconds, args.connections, "same", authorization)
            rows.append(("nginx, fixed 200 (the machine's ceiling)", rate, p50, p99, failed))
        finally:
            nginx.send_signal(signal.SIGQUIT)
            nginx.wait(timeout=30)

    print(f"wrk: 2 threads, {args.connections} connections, {args.seconds} s each, 1000 hosts per thread, "
          f"{os.cpu_count()} CPUs\n")
    print("| what | requests/s | p50 | p99 | non-2xx |")
    print("|---|---|---|---|---|")
    for name, rate, p50, p99, failed in rows:
        if name.endswith("memory"):
            print(f"| {name} | {rate} KiB | | | |")
        else:
            print(f"| {name} | {rate:,.0f} | {p50} | {p99} | {failed} |")


if __name__ == "__main__":
    if not shutil.which("wrk") or not shutil.which("nginx"):
        sys.exit("needs wrk and nginx (scripts/bench-server installs them)")
    main()
