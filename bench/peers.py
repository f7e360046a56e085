#!/usr/bin/env python3
"""Side by side: lanbeam and a peer dynamic-DNS client written in C (Debian's
inadyn), in one run, on the same loopback update server and the same
interfaces, in a private network namespace (a veth pair with one IPv4, one
IPv6 and one MAC address) and a private mount namespace (a temporary
/lanbeam for lanbeam's log file).

Figures, one table and one ratio line against the goals:
  - instructions for start-up plus the first plain-HTTP update (callgrind);
  - instructions per further cycle (callgrind, the difference of two runs;
    the peer is driven to update with SIGUSR1, its "update now" signal);
  - resident memory while paused after the third update (VmRSS), and
    lanbeam's over 10,000 cycles;
  - time from start to the first request the server receives (median of
    alternating runs);
  - wake-ups (context switches of every thread) per minute while paused;
  - lanbeam alone: start-up plus the first HTTPS update to a loopback TLS
    server, descriptors/threads/memory before and after the long run, system
    calls per plain-HTTP cycle (strace -f, the difference of two runs), and
    the stripped binary's size by section;
  - lanbeam alone, its HTTPS cycles against a loopback TLS server whose chain
    (leaf, intermediate) ends at a test root, run by build/bench/https_cycles
    (the program's client and cycle, trusting that root): start plus the
    first update (less the probe's reading of the root's PEM file, which the
    program's built-in roots need not), instructions per further cycle (the
    server resumes TLS 1.3 tickets, or TLS 1.2 session IDs), resident memory
    after the third update and after the long run's number of cycles.

    bench/peers.py [--binary build/lanbeam] [--https-cycles build/bench/https_cycles]
                   [--runs 7] [--long-cycles 10000] [--without-peer] [--https-only]

--https-only runs the HTTPS cycles part alone (no peer client is run).

Needs root, valgrind, strace, binutils and openssl; installs nothing
(scripts/bench does). Without inadyn, or with --without-peer, the peer's
column is left empty."""
import argparse
import glob
import os
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripts", "lib"))
from loopback_server import LoopbackServer, RequestCounter  # noqa: E402

IPV4 = "192.0.2.10"
IPV6 = "2001:db8::10"
IDLE_SECONDS = 10
# lanbeam gives back its start-up's pages before its first pause, so its
# memory in that pause counts only what the pause touched: the figure is read
# in the pause after the third update, once the cycles have touched again
# what they use.
PAUSED_AFTER = 3
GOALS = {  # figure: the largest lanbeam/peer ratio that meets the goal
    "start_instructions": 0.1,
    "cycle_instructions": 0.4,
    "idle_rss_kb": 0.4,
    "first_request_ms": 0.5,
}
HTTPS_GOAL = 30_000_000
# lanbeam's own, against the floor of a program that does only a cycle's work.
PLAIN_GOALS = {"start_instructions": 80_000, "cycle_instructions": 15_000, "idle_rss_kb": 1.2 * 1024,
               "calls": 18, "stripped_bytes": 4_000_000}
# The HTTPS cycles: start + first update, each further cycle, resident memory.
HTTPS_CYCLE_GOALS = {"first": 8_000_000, "further": 1_500_000, "rss_kb": 3 * 1024}


# The clients run under the environment systemd gives the packaged unit
# (packaging/lanbeam.service.in: User=, Environment=NO_COLOR=1), not the
# caller's: the C library's start-up reads every variable against its table of
# tunables, so the start-up figure would otherwise depend on who runs the
# bench (about 600 instructions a variable). The caller's environment is
# measured once more, on its own line.
SERVICE_ENVIRONMENT = {
    "LANG": "C.UTF-8",
    "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
    "NO_COLOR": "1",
    "HOME": "/",
    "LOGNAME": "lanbeam",
    "USER": "lanbeam",
    "SHELL": "/usr/sbin/nologin",
    "INVOCATION_ID": "0123456789abcdef0123456789abcdef",
    "JOURNAL_STREAM": "8:12345",
    "SYSTEMD_EXEC_PID": "1234",
}

# Every request either update server receives, by any client.
RECEIVED = RequestCounter()
# The answer a successful update gets.
ANSWER = b"good " + IPV4.encode() + b"\n"


def update_server(tls=None):
    return LoopbackServer(tls=tls, body=ANSWER, content_type="text/plain", counter=RECEIVED)


def tls_server(workdir):
    key, cert = os.path.join(workdir, "key.pem"), os.path.join(workdir, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost"],
                   check=True, capture_output=True, timeout=30)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return update_server(context)


def openssl(*words):
    subprocess.run(["openssl", *words], check=True, capture_output=True, timeout=60)


def test_chain(workdir, kind):
    """A test root, an intermediate it signs and a leaf for localhost the
    intermediate signs, all with `kind` keys ("rsa" or "ec"). Returns the
    root's file and the server's chain and key files."""
    folder = os.path.join(workdir, "chain-" + kind)
    os.makedirs(folder, exist_ok=True)
    key_options = ["-newkey", "rsa:2048"] if kind == "rsa" else \
        ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"]
    path = lambda name: os.path.join(folder, name)  # noqa: E731
    with open(path("ca.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign\n")
    with open(path("leaf.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-x509", *key_options, "-nodes", "-keyout", path("root.key"), "-out", path("root.pem"),
            "-days", "2", "-subj", "/CN=bench root", "-addext", "basicConstraints=critical,CA:true",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, subject, issuer, ext in (("inter", "/CN=bench intermediate", "root", "ca.ext"),
                                       ("leaf", "/CN=localhost", "inter", "leaf.ext")):
        openssl("req", *key_options, "-nodes", "-keyout", path(name + ".key"), "-out", path(name + ".csr"),
                "-subj", subject)
        openssl("x509", "-req", "-in", path(name + ".csr"), "-CA", path(issuer + ".pem"), "-CAkey",
                path(issuer + ".key"), "-CAcreateserial", "-days", "2", "-extfile", path(ext),
                "-out", path(name + ".pem"))
    with open(path("chain.pem"), "w") as out:
        for name in ("leaf", "inter"):
            with open(path(name + ".pem")) as f:
                out.write(f.read())
    return path("root.pem"), path("chain.pem"), path("leaf.key")


class ShutdownFirst(ssl.SSLSocket):
    """A server connection that says close_notify before it closes: OpenSSL
    drops a session from the server's cache when the connection it came from
    is freed without one, so a server that resumes session IDs shuts down."""

    def close(self):
        try:
            self.unwrap()
        except (OSError, ValueError):
            pass
        super().close()


class ResumingContext(ssl.SSLContext):
    sslsocket_class = ShutdownFirst

    def wrap_socket(self, sock, *args, **kwargs):
        # Answers at once, not after the client's delayed acknowledgement of
        # the session tickets: only the long run's time depends on it.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return super().wrap_socket(sock, *args, **kwargs)


def resuming_server(chain, key, tls12_session_ids):
    """A loopback TLS server that resumes: TLS 1.3 tickets, or TLS 1.2 with
    session IDs alone (no tickets)."""
    context = ResumingContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(chain, key)
    # X25519, the client's first choice by default and what servers mostly
    # take: the key exchange runs in every handshake, resumed ones too, and a
    # group the client did not expect costs it a second hello.
    context.set_ecdh_curve("X25519")
    if tls12_session_ids:
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.options |= ssl.OP_NO_TICKET
    return update_server(context)


def probe_succeeded(proc):
    proc.wait(600)
    if proc.returncode != 0:
        sys.exit("https_cycles under callgrind failed (run it alone to see why)")


def held_rss_kb(cmd, env):
    """VmRSS of https_cycles once its cycles are over (it holds until its
    standard input closes)."""
    proc = subprocess.Popen(cmd + ["--hold"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
    try:
        line = proc.stdout.readline()  # bounded: the probe's requests have a 60 s limit each
        if line.strip() != "done":
            sys.exit(f"https_cycles did not finish its cycles: {' '.join(cmd)}")
        rss, _ = task_status(proc.pid)
        return rss
    finally:
        proc.stdin.close()
        proc.wait(60)


def https_cycles(probe, workdir, long_cycles):
    """Per server kind: start + first update, instructions per further cycle,
    resident memory after the third update and after `long_cycles`.

    The client reads the machine's OpenSSL configuration, which may reorder
    its key exchange groups: one that puts a group first that the server does
    not take costs a second hello and a key generation it throws away, in
    every handshake. The figures are taken with the library's own defaults
    (an empty configuration), and once more, last, with this machine's."""
    empty = os.path.join(workdir, "openssl-empty.cnf")
    open(empty, "w").close()
    library_defaults = dict(os.environ, OPENSSL_CONF=empty)
    rows = []
    for label, kind, tls12, env in (("TLS 1.3 tickets, RSA", "rsa", False, library_defaults),
                                    ("TLS 1.3 tickets, EC", "ec", False, library_defaults),
                                    ("TLS 1.2 session IDs, EC", "ec", True, library_defaults),
                                    ("TLS 1.3 tickets, EC, host cnf", "ec", False, None)):
        root, chain, key = test_chain(workdir, kind)
        server = resuming_server(chain, key, tls12)
        cmd = lambda cycles: [probe, root, f"https://localhost:{server.port}/update", str(cycles)]  # noqa: E731
        # Less the probe's own reading of the test root: the program's roots
        # are built in, and decoded only as a chain needs them, as here.
        reading = callgrind(cmd(1), probe_succeeded, env=env,
                            options=["--toggle-collect=lanbeam::http::RootStore::from_pem*"])
        first = callgrind(cmd(1), probe_succeeded, env=env) - reading
        a, b = 6, 106
        further = (callgrind(cmd(b), probe_succeeded, env=env) - callgrind(cmd(a), probe_succeeded, env=env)) / (b - a)
        rows.append((label, first, further, held_rss_kb(cmd(PAUSED_AFTER), env),
                     held_rss_kb(cmd(long_cycles), env)))
        server.close()
    return rows


def report_https_cycles(rows, long_cycles):
    print(f"{'lanbeam HTTPS cycles (https_cycles)':30} {'start+first':>12} {'further':>10} "
          f"{f'RSS after {PAUSED_AFTER}':>12} {f'RSS after {long_cycles}':>16}")
    judged = []
    for label, first, further, rss_first, rss_long in rows:
        print(f"{label:30} {fmt(first, 'x_instructions'):>12} {fmt(further, 'x_instructions'):>10} "
              f"{fmt(rss_first, 'idle_rss_kb'):>12} {fmt(rss_long, 'idle_rss_kb'):>16}")
        if "host cnf" not in label:  # shown, not judged: it is the machine's choice
            judged.append((label, first, further, rss_first, rss_long))

    def verdict(ok):
        return "met" if all(ok(row) for row in judged) else "MISSED"
    print("https cycles: "
          f"start + first <= 8 M {verdict(lambda r: r[1] <= HTTPS_CYCLE_GOALS['first'])}; "
          f"further <= 1.5 M {verdict(lambda r: r[2] <= HTTPS_CYCLE_GOALS['further'])}; "
          f"resident <= 3 MB and flat {verdict(lambda r: max(r[3], r[4]) <= HTTPS_CYCLE_GOALS['rss_kb'] and r[4] <= r[3] * 1.02)}")


# ---- the clients -------------------------------------------------------------

class Lanbeam:
    name = "lanbeam"

    def __init__(self, binary):
        self.binary = binary

    def command(self, url, interval):
        return [self.binary, "--url", url, "--host", "bench", "--interval", str(interval)]


class Inadyn:
    name = "inadyn"

    def __init__(self, workdir, port):
        self.workdir = workdir
        self.config = os.path.join(workdir, "inadyn.conf")
        with open(self.config, "w") as f:
            f.write(f"""period = 600
iface = v0
custom bench {{
    username = bench
    password = bench
    hostname = bench
    ddns-server = 127.0.0.1:{port}
    ddns-path = "/update?host=%h&ip=%i"
    ssl = false
}}
""")

    def command(self, url, interval, once=False):
        cache = tempfile.mkdtemp(dir=self.workdir)
        cmd = ["inadyn", "--foreground", "--no-pidfile", "--loglevel=none", "--force",
               f"--cache-dir={cache}", "-f", self.config]
        return cmd + ["--once"] if once else cmd


def task_status(pid):
    """VmRSS in kB, and the context switches of every thread."""
    rss, switches = 0, 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    for path in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            pass
    return rss, switches


def resources(pid):
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    threads = len(os.listdir(f"/proc/{pid}/task"))
    rss, _ = task_status(pid)
    return fds, threads, rss


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def first_request_ms(cmd):
    RECEIVED.reset()
    started = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=SERVICE_ENVIRONMENT)
    try:
        if not RECEIVED.wait_for(1, 30):
            sys.exit(f"no request from {cmd[0]}")
        return (RECEIVED.first_at - started) * 1000
    finally:
        stop(proc)


def callgrind(cmd, settle, drive=None, env=SERVICE_ENVIRONMENT, options=()):
    """Instructions of the whole run: `settle` waits until the work to count is
    done, `drive` (optional) is called with the process once it runs; `env`
    replaces the environment, `options` are callgrind's own."""
    RECEIVED.reset()
    if os.path.exists(LOG_FILE):
        os.unlink(LOG_FILE)
    with tempfile.TemporaryDirectory() as out:
        vg = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}/cg.out", *options]
        proc = subprocess.Popen(vg + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        try:
            if drive:
                drive(proc)
            settle(proc)
        finally:
            stop(proc)
        with open(f"{out}/cg.out") as f:
            for line in f:
                if line.startswith(("summary:", "totals:")):
                    return int(line.split()[1])
    sys.exit(f"callgrind wrote no totals for {cmd[0]}")


LOG_FILE = "/lanbeam/lanbeam.log"


def outcomes_logged():
    try:
        with open(LOG_FILE, errors="replace") as f:
            return sum(1 for line in f if "DNS update response: " in line)
    except FileNotFoundError:
        return 0


def after_requests(n):
    """Until the server has seen n requests."""
    def settle(proc):
        if not RECEIVED.wait_for(n, 600):
            sys.exit("the client under callgrind sent too few requests")
    return settle


def after_outcomes(n):
    """Until lanbeam has logged the outcome of its n-th request (a success or a
    failure, such as a TLS handshake it refuses)."""
    def settle(proc):
        deadline = time.monotonic() + 600
        while outcomes_logged() < n:
            if time.monotonic() > deadline or proc.poll() is not None:
                sys.exit("lanbeam under callgrind logged too few outcomes")
            time.sleep(0.05)
    return settle


def until_exit(proc):
    proc.wait(600)


def usr1_driver(extra):
    """Makes the peer update `extra` more times after its first request."""
    def drive(proc):
        if not RECEIVED.wait_for(1, 600):
            sys.exit("the peer under callgrind sent no request")
        for i in range(extra):
            time.sleep(0.3)
            proc.send_signal(signal.SIGUSR1)
            if not RECEIVED.wait_for(2 + i, 120):
                sys.exit("the peer did not update on SIGUSR1")
    return drive


def idle_figures(cmd):
    """Wake-ups per minute while paused after one update."""
    RECEIVED.reset()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=SERVICE_ENVIRONMENT)
    try:
        if not RECEIVED.wait_for(1, 30):
            sys.exit(f"no request from {cmd[0]}")
        time.sleep(1)
        _, before = task_status(proc.pid)
        time.sleep(IDLE_SECONDS)
        _, after = task_status(proc.pid)
        return (after - before) * 60 / IDLE_SECONDS
    finally:
        stop(proc)


def paused_rss_kb(client, url):
    """Resident memory while paused after the third update."""
    RECEIVED.reset()
    is_peer = isinstance(client, Inadyn)
    proc = subprocess.Popen(client.command(url, 600 if is_peer else 2), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=SERVICE_ENVIRONMENT)
    try:
        if is_peer:
            usr1_driver(PAUSED_AFTER - 1)(proc)
        elif not RECEIVED.wait_for(PAUSED_AFTER, 60):
            sys.exit(f"{client.name} did not send {PAUSED_AFTER} requests")
        time.sleep(0.5)  # into the pause: the cycle's logging is done within microseconds
        rss, _ = task_status(proc.pid)
        return rss
    finally:
        stop(proc)


def traced_calls(cmd, requests):
    """System calls of lanbeam's whole run until the server has seen `requests`
    requests (strace -f, every thread). The program is stopped, then killed,
    so nothing of its exit is counted."""
    RECEIVED.reset()
    with tempfile.TemporaryDirectory() as out:
        trace = os.path.join(out, "trace")
        proc = subprocess.Popen(["strace", "-f", "-qq", "-o", trace] + cmd,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=SERVICE_ENVIRONMENT)
        try:
            if not RECEIVED.wait_for(requests, 120):
                sys.exit("lanbeam under strace sent too few requests")
        finally:
            with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
                children = [int(pid) for pid in f.read().split()]
            for pid in children:
                os.kill(pid, signal.SIGSTOP)
            time.sleep(0.2)  # the stop reaches the trace before the kill
            for pid in children:
                os.kill(pid, signal.SIGKILL)
            proc.wait(60)
        calls = 0
        with open(trace, errors="replace") as f:
            for line in f:
                # "PID name(...", also "<... name resumed>"; not signals ("---") or exits ("+++").
                rest = line.split(" ", 1)[1] if " " in line else ""
                if not rest.startswith(("---", "+++", "<...")):
                    calls += 1
        return calls


def calls_per_cycle(client, url):
    a, b = 5, 105
    return (traced_calls(client.command(url, 0), 1 + b) - traced_calls(client.command(url, 0), 1 + a)) / (b - a)


def binary_size(binary):
    """The stripped binary's size and its largest sections, in bytes."""
    with tempfile.TemporaryDirectory() as out:
        stripped = os.path.join(out, "stripped")
        subprocess.run(["strip", "-o", stripped, binary], check=True)
        sections = []
        listing = subprocess.run(["size", "-A", stripped], check=True, capture_output=True, text=True).stdout
        for line in listing.splitlines():
            words = line.split()
            if len(words) == 3 and words[0].startswith(".") and words[1].isdigit():
                sections.append((words[0], int(words[1])))
        return os.path.getsize(stripped), sorted(sections, key=lambda s: -s[1])


def long_run(client, url, cycles):
    RECEIVED.reset()
    proc = subprocess.Popen(client.command(url, 0), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=SERVICE_ENVIRONMENT)
    try:
        if not RECEIVED.wait_for(1000, 120):
            sys.exit("lanbeam did not reach 1,000 cycles")
        early = resources(proc.pid)
        if not RECEIVED.wait_for(cycles, 1800):
            sys.exit(f"lanbeam did not reach {cycles} cycles")
        late = resources(proc.pid)
        return early, late
    finally:
        stop(proc)


# ---- the run ------------------------------------------------------------------

def measure(client, url, runs_first, cycle_counts):
    is_peer = isinstance(client, Inadyn)
    figures = {}
    if is_peer:
        figures["start_instructions"] = callgrind(client.command(url, 600, once=True), until_exit)
        a, b = cycle_counts
        ia = callgrind(client.command(url, 600), after_requests(1 + a), usr1_driver(a))
        ib = callgrind(client.command(url, 600), after_requests(1 + b), usr1_driver(b))
    else:
        figures["start_instructions"] = callgrind(client.command(url, 600), after_outcomes(1))
        a, b = cycle_counts
        ia = callgrind(client.command(url, 0), after_requests(1 + a))
        ib = callgrind(client.command(url, 0), after_requests(1 + b))
    figures["cycle_instructions"] = (ib - ia) / (b - a)
    figures["wakeups_per_min"] = idle_figures(client.command(url, 600))
    figures["idle_rss_kb"] = paused_rss_kb(client, url)
    return figures


def inside(args):
    workdir = tempfile.mkdtemp()
    logdir = os.path.join(workdir, "lanbeam")
    os.makedirs(logdir)
    subprocess.run(["mount", "--bind", logdir, "/lanbeam"], check=True)
    https_rows = https_cycles(os.path.abspath(args.https_cycles), workdir, args.long_cycles)
    if args.https_only:
        report_https_cycles(https_rows, args.long_cycles)
        return
    port = update_server().port
    url = f"http://127.0.0.1:{port}/update"
    lanbeam = Lanbeam(os.path.abspath(args.binary))
    peer = None
    if args.without_peer:
        print("--without-peer: the peer's column stays empty")
    elif shutil.which("inadyn"):
        peer = Inadyn(workdir, port)
    else:
        print("inadyn is not installed: its column stays empty (scripts/bench installs it)")

    times = {"lanbeam": [], "inadyn": []}
    for _ in range(args.runs):  # alternating, so drift hits both alike
        times["lanbeam"].append(first_request_ms(lanbeam.command(url, 600)))
        if peer:
            times["inadyn"].append(first_request_ms(peer.command(url, 600, once=True)))

    # A run is stopped somewhere inside the cycle after the counted one: a
    # hundred cycles between the two runs keep that within about 1 %.
    results = {"lanbeam": measure(lanbeam, url, args.runs, (5, 105))}
    if peer:
        results["inadyn"] = measure(peer, url, args.runs, (2, 12))
    for name, samples in times.items():
        if samples:
            results[name]["first_request_ms"] = statistics.median(samples)

    early, late = long_run(lanbeam, url, args.long_cycles)
    https = tls_server(workdir)
    # As the HTTPS cycles' figures are: with the library's own defaults, not
    # this machine's OpenSSL configuration (see https_cycles).
    https_instructions = callgrind(
        lanbeam.command(f"https://localhost:{https.port}/update", 600), after_outcomes(1),
        env=dict(SERVICE_ENVIRONMENT, OPENSSL_CONF=os.path.join(workdir, "openssl-empty.cnf")))
    calls = calls_per_cycle(lanbeam, url)
    callers = callgrind(lanbeam.command(url, 600), after_outcomes(1), env=None)
    report(results, early, late, args.long_cycles, https_instructions)
    print(f"{f'lanbeam: start + first update, caller environment ({len(os.environ)} variables)':50} "
          f"{fmt(callers, 'x_instructions'):>12}")
    size, sections = binary_size(lanbeam.binary)
    print(f"{'lanbeam: system calls per plain-HTTP cycle':50} {calls:>12.1f}")
    print(f"{'lanbeam: stripped binary':50} {size / 1e6:>10.2f} MB  "
          + ", ".join(f"{name} {length / 1e3:.0f} kB" for name, length in sections[:6]))
    lb = dict(results["lanbeam"], calls=calls, stripped_bytes=size)
    print("lanbeam's own goals: " + "; ".join(
        f"{label} {'met' if lb[key] <= PLAIN_GOALS[key] else 'MISSED'}"
        for label, key in (("start + first <= 80 K", "start_instructions"), ("per cycle <= 15 K", "cycle_instructions"),
                           ("paused <= 1.2 MB", "idle_rss_kb"), ("system calls <= 18", "calls"),
                           ("stripped <= 4 MB", "stripped_bytes"))))
    report_https_cycles(https_rows, args.long_cycles)


def fmt(value, key):
    if value is None:
        return "-"
    if key.endswith("instructions"):
        return f"{value / 1e6:.2f} M" if value >= 1e6 else f"{value / 1e3:.1f} K"
    if key == "idle_rss_kb":
        return f"{value / 1024:.2f} MB"
    if key == "first_request_ms":
        return f"{value:.1f} ms"
    return f"{value:.0f}"


def report(results, early, late, cycles, https_instructions):
    rows = [("start + first plain-HTTP update (instructions)", "start_instructions"),
            ("instructions per further cycle", "cycle_instructions"),
            ("resident memory while paused after 3 updates", "idle_rss_kb"),
            ("start -> first request (median)", "first_request_ms"),
            ("wake-ups per minute while paused", "wakeups_per_min")]
    lb, peer = results["lanbeam"], results.get("inadyn", {})
    print(f"{'figure':50} {'lanbeam':>12} {'inadyn':>12} {'ratio':>7}")
    ratios = []
    for label, key in rows:
        ratio = lb[key] / peer[key] if peer.get(key) else None
        print(f"{label:50} {fmt(lb[key], key):>12} {fmt(peer.get(key), key):>12} "
              f"{(f'{ratio:.2f}' if ratio is not None else '-'):>7}")
        if key in GOALS and ratio is not None:
            ratios.append(f"{key} {ratio:.2f} (goal <= {GOALS[key]}) {'met' if ratio <= GOALS[key] else 'MISSED'}")
    print(f"{'lanbeam: start + first HTTPS update, refused (instr.)':50} {fmt(https_instructions, 'x_instructions'):>12}")
    print(f"lanbeam over {cycles} cycles: descriptors {early[0]} -> {late[0]}, threads {early[1]} -> {late[1]}, "
          f"resident {early[2]} kB -> {late[2]} kB")
    ratios.append(f"https {https_instructions / 1e6:.1f} M (goal <= 30 M) "
                  f"{'met' if https_instructions <= HTTPS_GOAL else 'MISSED'}")
    ratios.append(f"wake-ups {lb['wakeups_per_min']:.0f}/min (goal 0) {'met' if lb['wakeups_per_min'] == 0 else 'MISSED'}")
    # One pooled connection may be open or not at either moment.
    flat = late[0] <= early[0] + 1 and early[1] == late[1] and late[2] <= early[2] * 1.02
    ratios.append(f"flat over {cycles} cycles {'met' if flat else 'MISSED'}")
    print("ratios: " + "; ".join(ratios))


def outer(args):
    if os.geteuid() != 0:
        sys.exit("needs root: the clients run in private network and mount namespaces")
    for tool in ("valgrind", "strace", "strip", "size", "openssl", "ip", "unshare"):
        if not shutil.which(tool):
            sys.exit(f"needs {tool} (scripts/bench installs what it needs)")
    ns = f"lbbench{os.getpid()}"
    subprocess.run(["ip", "netns", "add", ns], check=True)
    try:
        def ip(*words):
            subprocess.run(["ip", "netns", "exec", ns, "ip", *words], check=True)
        ip("link", "set", "lo", "up")
        ip("link", "add", "v0", "type", "veth", "peer", "name", "v1")
        ip("addr", "add", f"{IPV4}/24", "dev", "v0")
        ip("-6", "addr", "add", f"{IPV6}/64", "dev", "v0", "nodad")
        ip("link", "set", "v0", "up")
        ip("link", "set", "v1", "up")
        os.makedirs("/lanbeam", exist_ok=True)  # the mount point; the bench mounts a temporary folder on it
        cmd = ["ip", "netns", "exec", ns, "unshare", "--mount", "--propagation", "private",
               sys.executable, os.path.abspath(__file__), "--inside", *sys.argv[1:]]
        sys.exit(subprocess.run(cmd).returncode)
    finally:
        subprocess.run(["ip", "netns", "del", ns])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "lanbeam"))
    parser.add_argument("--runs", type=int, default=7, help="alternating runs for the start -> first request time")
    parser.add_argument("--long-cycles", type=int, default=10000)
    parser.add_argument("--without-peer", action="store_true", help="measure lanbeam alone, without the peer client")
    parser.add_argument("--https-cycles", default=os.path.join(HERE, "..", "build", "bench", "https_cycles"))
    parser.add_argument("--https-only", action="store_true", help="only lanbeam's HTTPS cycles; no peer is run")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inside:
        inside(args)
    else:
        outer(args)


if __name__ == "__main__":
    main()
