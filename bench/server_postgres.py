#!/usr/bin/env python3
"""Two lanbeam-server instances on one PostgreSQL database, against one.

Each server instance, PostgreSQL and each of two wrk processes run pinned to
CPUs of their own (two each by default), so that every part stands for a
2-core machine of its own and none takes another's CPU. The two wrk processes
always run at once, each with half of the hosts (each its own credential):
in the one-instance rows both load the one server, in the two-instance rows
each loads its own server, and the rates are summed. The same load on one
server on SQLite is printed beside them for reference. PostgreSQL is a
throwaway cluster in a temporary folder on the disk, synced like the SQLite
database. Prints a Markdown table and the verdict line.

    bench/server_postgres.py --server build/lanbeam-server [--cpus 13,14] [--second-cpus 11,12]
        [--postgres-cpus 9,10] [--load-cpus 7,8] [--second-load-cpus 5,6]
        [--seconds 10] [--rounds 3] [--connections 64] [--hosts 10000]

The CPUs are the machine's last ten unless given.
"""
import argparse
import os
import secrets
import shutil
import sys
import tempfile
import time

from postgres_cluster import PostgresCluster
from server_load import Server, Wrk, basic, credential_line, verdict

# What two servers on one database are to reach against one, unchanged reports.
SCALING = 1.5


def write_clients(folder, count):
    """The credentials file and two hosts files, each with half of the hosts."""
    halves = [os.path.join(folder, f"hosts-{n}.txt") for n in (1, 2)]
    with open(os.path.join(folder, "credentials"), "w") as credentials, open(halves[0], "w") as first, \
            open(halves[1], "w") as second:
        for i in range(count):
            secret = secrets.token_hex(20)
            credentials.write(credential_line(f"c{i}", f"h{i}", secret))
            (first, second)[i % 2].write(f"h{i} {basic(f'c{i}', secret)}\n")
    return halves


def write_config(folder, name, database):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(f"[Server]\nListen = 127.0.0.1:0\nDashboard = 127.0.0.1:0\nDatabase = {database}\n"
                f"Credentials = {folder}/credentials\nMaxConnections = 1000\n"
                # Both wrk processes connect from 127.0.0.1.
                "MaxConnectionsPerAddress = 1000\n")
    return path


def side_by_side(loads, seconds, mode):
    """Each (wrk, server, hosts file) at once; the rates summed, the worse latencies."""
    started = [(wrk, wrk.start(server.url, seconds, mode, hosts)) for wrk, server, hosts in loads]
    results = [wrk.finish(load, seconds) for wrk, load in started]
    return {"rate": sum(r["rate"] for r in results), "p50": max(r["p50"] for r in results),
            "p99": max(r["p99"] for r in results), "failed": sum(r["failed"] for r in results)}


def make_known(loads, servers, hosts):
    """"same" reports until every server knows every host (bounded): the first report of each host commits, on
    PostgreSQL about two thousand a second."""
    for _ in range(10):
        side_by_side(loads, 5, "same")
        # A server learns what another wrote within a second (its refresh).
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            if all(s.known_hosts() == hosts for s in servers):
                return
            time.sleep(0.1)
    sys.exit(f"the servers know {[s.known_hosts() for s in servers]} hosts, not {hosts}")


def median(results):
    """The round with the median rate."""
    return sorted(results, key=lambda r: r["rate"])[len(results) // 2]


def last_pairs(count):
    """The machine's last `count` pairs of CPUs, the last pair first."""
    total = os.cpu_count()
    if total < 2 * count:
        sys.exit(f"needs {2 * count} CPUs to give each part two of its own; name them with the --*cpus options")
    return [f"{total - 2 * n - 2},{total - 2 * n - 1}" for n in range(count)]


def main():
    pairs = last_pairs(5)
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--cpus", default=pairs[0], help="CPUs of the first server (taskset's list)")
    parser.add_argument("--second-cpus", default=pairs[1], help="CPUs of the second server")
    parser.add_argument("--postgres-cpus", default=pairs[2], help="CPUs of PostgreSQL")
    parser.add_argument("--load-cpus", default=pairs[3], help="CPUs of the first wrk process")
    parser.add_argument("--second-load-cpus", default=pairs[4], help="CPUs of the second wrk process")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--connections", type=int, default=64, help="connections of each wrk process")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of unchanged reports to one and to two servers")
    parser.add_argument("--hosts", type=int, default=10000, help="distinct hosts, each with its own credential")
    args = parser.parse_args()
    wrks = (Wrk(args.load_cpus, args.connections), Wrk(args.second_load_cpus, args.connections))

    with tempfile.TemporaryDirectory(dir="/var/tmp") as folder:
        halves = write_clients(folder, args.hosts)
        cluster = PostgresCluster(args.postgres_cpus)
        try:
            database = cluster.create_database("bench")
            sqlite_config = write_config(folder, "sqlite.ini", f"{folder}/lanbeam.db")
            postgres_config = write_config(folder, "postgres.ini", database)

            server = Server(args.server, sqlite_config, folder, args.cpus, "sqlite.log")
            try:
                both_to_one = [(wrks[0], server, halves[0]), (wrks[1], server, halves[1])]
                make_known(both_to_one, [server], args.hosts)
                sqlite = (side_by_side(both_to_one, args.seconds, "same"),
                          side_by_side(both_to_one, args.seconds, "changed"))
            finally:
                server.stop()

            first = Server(args.server, postgres_config, folder, args.cpus, "first.log")
            second = None
            try:
                second = Server(args.server, postgres_config, folder, args.second_cpus, "second.log")
                both_to_one = [(wrks[0], first, halves[0]), (wrks[1], first, halves[1])]
                one_each = [(wrks[0], first, halves[0]), (wrks[1], second, halves[1])]
                make_known(one_each, [first, second], args.hosts)
                # One server, then two, in turn: a machine shared with other
                # work slows some rounds, and the median of each keeps the
                # comparison to rounds of the same moments. The second server
                # idles on its own CPUs while the first takes all the load.
                rounds = [(side_by_side(both_to_one, args.seconds, "same"),
                           side_by_side(one_each, args.seconds, "same")) for _ in range(args.rounds)]
                one = [median([r[0] for r in rounds]), side_by_side(both_to_one, args.seconds, "changed")]
                two = [median([r[1] for r in rounds]), side_by_side(one_each, args.seconds, "changed")]
            finally:
                first.stop()
                if second is not None:
                    second.stop()
        finally:
            cluster.stop()

    print(f"wrk: two processes at once, each {args.connections} connections, {args.seconds} s, half of "
          f"{args.hosts:,} hosts each with its own credential; first server on CPUs {args.cpus}, second on "
          f"{args.second_cpus}, PostgreSQL on {args.postgres_cpus}, wrk on {args.load_cpus} and "
          f"{args.second_load_cpus}; {os.cpu_count()} CPUs in the machine. Rates are the two wrk processes' sum, "
          f"latencies the slower one's; unchanged reports on PostgreSQL: the median of {args.rounds} rounds to one "
          f"and to two servers in turn\n")
    print("| what | requests/s | p50 | p99 | failed |")
    print("|---|---|---|---|---|")
    rows = [("one server, SQLite", sqlite), ("one server, PostgreSQL", one), ("two servers, one PostgreSQL", two)]
    for kind, index in (("unchanged (memory)", 0), ("changed (commit)", 1)):
        for name, results in rows:
            r = results[index]
            print(f"| {name}, report {kind} | {r['rate']:,.0f} | {r['p50']:.2f} ms | {r['p99']:.2f} ms | "
                  f"{r['failed']} |")
    def rates(side):
        return ", ".join(f"{r[side]['rate']:,.0f}" for r in rounds)
    print(f"\nunchanged rounds, requests/s: one server {rates(0)}; two servers {rates(1)}")
    ratio = two[0]["rate"] / one[0]["rate"]
    print()
    print(f"two servers / one, unchanged: {ratio:.2f} (target ≥ {SCALING}: {verdict(ratio >= SCALING)}); "
          f"changed: {two[1]['rate'] / one[1]['rate']:.2f}")


if __name__ == "__main__":
    if not shutil.which("wrk") or not shutil.which("taskset") or not shutil.which("setpriv"):
        sys.exit("needs wrk, taskset and setpriv (scripts/bench-server installs them)")
    main()
