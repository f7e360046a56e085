#!/usr/bin/env python3
"""lanbeam-server publishing to a real knotd, against the same server without.

Two servers on SQLite, each with a database of its own, on the same two CPUs
(one is loaded at a time): one plain, one with a [Dns] section naming a knotd
on loopback whose zone takes updates signed with the key. wrk sends reports
that each change an address from 10,000 hosts, each with its own credential,
first to the plain server, then to the publishing one; the publishing one
writes each change into its outbox, and its publisher sends the updates to
knotd while the reports keep coming. After each run the outbox is sampled
until it is empty (bounded): the changes published per second while the
reports came (the server's changed reports less what was left in the
outbox) and after them. In the end a few hosts' A records are asked of
knotd and must be what the server holds. The servers, knotd and wrk each run
on two CPUs of their own. Prints a Markdown table and the verdict line.

    bench/server_dns.py --server build/lanbeam-server [--cpus 13,14] [--knot-cpus 11,12] [--load-cpus 9,10]
        [--seconds 10] [--rounds 3] [--connections 64] [--hosts 10000] [--drain-seconds 120]

The CPUs are the machine's last six unless given.
"""
import argparse
import json
import os
import secrets
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request

from knot_server import KnotServer
from server_load import Server, Wrk, basic, credential_line, verdict
from server_postgres import last_pairs, median

ZONE = "lan.example"
# With publishing on, changed reports still meet the single server's own
# targets (the publisher works beside the intake, not in its way); the ratio
# to the plain server in the same run is printed beside them.
INTAKE_RATE = 5000  # changed reports a second
INTAKE_P99_MS = 50
PUBLISHED_RATE = 1000  # changes a second


def outbox_count(database):
    # Read-only beside the server's own connection (WAL): it never waits for the server's writes.
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=10) as db:
        return db.execute("SELECT count(*) FROM outbox").fetchone()[0]


def drain(server, database, before, seconds, limit):
    """Samples the outbox after a run of `seconds` until it is empty or `limit` seconds passed: the changes
    published a second during the run and after it, and what was left. `before`: the changed reports and the
    outbox's count before the run."""
    changed = server.metric('lanbeam_server_reports_total{outcome="changed"}') - before[0]
    samples = [(time.monotonic(), outbox_count(database))]
    while samples[-1][1] > 0 and samples[-1][0] - samples[0][0] < limit:
        time.sleep(0.25)
        samples.append((time.monotonic(), outbox_count(database)))
    left = samples[0][1]
    after = (left - samples[-1][1]) / (samples[-1][0] - samples[0][0]) if len(samples) > 1 else None
    return {"changed": changed, "during": (before[1] + changed - left) / seconds, "left": left, "after": after,
            "drain_seconds": samples[-1][0] - samples[0][0], "remaining": samples[-1][1]}


def check_zone(knot, server, hosts, database):
    """Some hosts' A records in knotd are the addresses the server holds, once the outbox is empty."""
    if outbox_count(database) != 0:
        return "not checked: the outbox did not empty"
    dashboard = server.metrics_url.removesuffix("/metrics")
    for host in hosts:
        with urllib.request.urlopen(f"{dashboard}/api/v1/hosts/{host}", timeout=10) as response:
            held = sorted(json.load(response)["inet"])
        published = sorted(knot.lookup(f"{host}.{ZONE}.", "A"))
        if held != published:
            sys.exit(f"knotd has {published} for {host}, the server {held}")
    return f"{len(hosts)} hosts' A records in knotd checked against the server's"


def main():
    pairs = last_pairs(3)
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--cpus", default=pairs[0], help="CPUs of the servers (taskset's list)")
    parser.add_argument("--knot-cpus", default=pairs[1], help="CPUs of knotd")
    parser.add_argument("--load-cpus", default=pairs[2], help="CPUs of wrk")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=3, help="rounds of changed reports to each server in turn")
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--hosts", type=int, default=10000, help="distinct hosts, each with its own credential")
    parser.add_argument("--drain-seconds", type=int, default=120, help="at most this long for the outbox to empty")
    args = parser.parse_args()
    wrk = Wrk(args.load_cpus, args.connections)

    with tempfile.TemporaryDirectory(dir="/var/tmp") as folder:
        hosts_file = os.path.join(folder, "hosts.txt")
        with open(os.path.join(folder, "credentials"), "w") as credentials, open(hosts_file, "w") as hosts:
            for i in range(args.hosts):
                secret = secrets.token_hex(20)
                credentials.write(credential_line(f"c{i}", f"h{i}", secret))
                hosts.write(f"h{i} {basic(f'c{i}', secret)}\n")
        knot = KnotServer(ZONE, args.knot_cpus)
        try:
            configs = {}
            for name in ("plain", "dns"):
                configs[name] = os.path.join(folder, f"{name}.ini")
                with open(configs[name], "w") as f:
                    f.write(f"[Server]\nListen = 127.0.0.1:0\nDashboard = 127.0.0.1:0\n"
                            f"Database = {folder}/{name}.db\nCredentials = {folder}/credentials\n"
                            "MaxConnections = 1000\n")
                    if name == "dns":
                        f.write(f"[Dns]\nServer = 127.0.0.1:{knot.port}\nZone = {ZONE}\n"
                                f"KeyFile = {knot.key_file(folder)}\n")
            database = os.path.join(folder, "dns.db")
            plain = Server(args.server, configs["plain"], folder, args.cpus, "plain.log")
            publishing = None
            try:
                publishing = Server(args.server, configs["dns"], folder, args.cpus, "dns.log")
                # Every host known to both, and published, before the runs.
                for server in (plain, publishing):
                    wrk.run(server.url, 5, "same", hosts_file)
                    if server.known_hosts() != args.hosts:
                        sys.exit(f"a server knows {server.known_hosts()} hosts after the first reports, not "
                                 f"{args.hosts}")
                first = drain(publishing, database, (0, 0), 5, args.drain_seconds)
                rounds = []
                for _ in range(args.rounds):
                    without = wrk.run(plain.url, args.seconds, "changed", hosts_file)
                    before = (publishing.metric('lanbeam_server_reports_total{outcome="changed"}'),
                              outbox_count(database))
                    with_dns = wrk.run(publishing.url, args.seconds, "changed", hosts_file)
                    rounds.append((without, with_dns, drain(publishing, database, before, args.seconds,
                                                            args.drain_seconds)))
                checked = check_zone(knot, publishing, [f"h{i}" for i in range(0, args.hosts, max(1, args.hosts // 5))],
                                     database)
            finally:
                plain.stop()
                if publishing is not None:
                    publishing.stop()
        finally:
            knot.stop()

    print(f"wrk: {args.connections} connections, {args.seconds} s each, {args.hosts:,} hosts each with its own "
          f"credential, every report a changed address; servers on SQLite on CPUs {args.cpus} (one loaded at a "
          f"time), knotd {knot_version()} on {args.knot_cpus}, wrk on {args.load_cpus}; {os.cpu_count()} CPUs in "
          f"the machine\n")
    print("| round | changed reports/s, plain | with DNS publishing | p99 plain | p99 with DNS | "
          "published/s during the reports | outbox left | published/s after | emptied in |")
    print("|---|---|---|---|---|---|---|---|---|")
    for n, (without, with_dns, drained) in enumerate(rounds, 1):
        after = f"{drained['after']:,.0f}" if drained["after"] is not None else "—"
        emptied = f"{drained['drain_seconds']:.1f} s" if drained["remaining"] == 0 else \
            f"not in {args.drain_seconds} s ({drained['remaining']:,} left)"
        print(f"| {n} | {without['rate']:,.0f} | {with_dns['rate']:,.0f} | {without['p99']:.2f} ms | "
              f"{with_dns['p99']:.2f} ms | {drained['during']:,.0f} | {drained['left']:,} | {after} | {emptied} |")
    print(f"\nfirst reports of the {args.hosts:,} hosts: published in {first['drain_seconds']:.1f} s after the 5 s "
          f"of reports ({first['left']:,} left in the outbox then); {checked}\n")
    with_dns = median([r[1] for r in rounds])
    intake = with_dns["rate"] / median([r[0] for r in rounds])["rate"]
    intake_met = with_dns["rate"] >= INTAKE_RATE and with_dns["p99"] <= INTAKE_P99_MS
    # The slower of the two figures each round, the slowest round.
    published = min(min(d["during"], d["after"] if d["after"] is not None else d["during"]) for _, _, d in rounds)
    print(f"changed reports with DNS: {with_dns['rate']:,.0f}/s, p99 {with_dns['p99']:.2f} ms (the median round; "
          f"target ≥ {INTAKE_RATE:,}/s, p99 ≤ {INTAKE_P99_MS} ms: {verdict(intake_met)}), {intake:.2f} of the plain "
          f"server's; changes published to knotd: {published:,.0f}/s at the slowest "
          f"(target ≥ {PUBLISHED_RATE:,}: {verdict(published >= PUBLISHED_RATE)})")


def knot_version():
    return subprocess.run(["knotd", "-V"], capture_output=True, text=True, timeout=10).stdout.split()[-1]


if __name__ == "__main__":
    if not shutil.which("wrk") or not shutil.which("taskset") or not shutil.which("knotd") or \
            not shutil.which("kdig"):
        sys.exit("needs wrk, taskset, knotd and kdig (scripts/bench-server installs them)")
    main()
