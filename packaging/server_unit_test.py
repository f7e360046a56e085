#!/usr/bin/env python3
"""lanbeam-server as its systemd unit runs it: with the unit's environment
and under its system-call filter (tests/support/run_under_unit.py, where a
call outside the list kills the process). A report answered ok then nochg, the dashboard's JSON and metrics, the failures that
end in 401 and 429, a stop by SIGTERM with the report kept, and a second
start on the same database all run under it.

    server_unit_test.py UNIT_FILE LANBEAM_SERVER RUN_UNDER_UNIT

Everything listens on 127.0.0.1 ports the server picks itself."""
import base64
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

KILLED_BY_SIGSYS = -signal.SIGSYS
NOBODY = 65534
TIMEOUT = 20


class Server:
    """The server under the unit's filter, with its standard error collected
    by a reader thread."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, env=env)
        self.err = ""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            with self.lock:
                self.err += line

    def wait_for(self, pattern):
        """The first match of PATTERN in standard error, waiting while the
        process runs, at most TIMEOUT seconds."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            with self.lock:
                found = re.search(pattern, self.err)
            if found:
                return found
            if self.process.poll() is not None:
                self.reader.join(TIMEOUT)
                with self.lock:
                    return re.search(pattern, self.err)
            time.sleep(0.05)
        return None

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait(TIMEOUT)
        self.reader.join(TIMEOUT)
        return status


def get(port, target, authorization=None):
    """(status, body, headers) of one GET to 127.0.0.1:PORT."""
    request = urllib.request.Request(f"http://127.0.0.1:{port}{target}")
    if authorization:
        request.add_header("Authorization", authorization)
    try:
        with urllib.request.urlopen(request, timeout=TIMEOUT) as answer:
            return answer.status, answer.read().decode(), answer.headers
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode(), error.headers


def basic(name, secret):
    return "Basic " + base64.b64encode(f"{name}:{secret}".encode()).decode()


def main():
    unit, binary, helper = sys.argv[1:4]
    failures = []

    def check(condition, what, details=""):
        if not condition:
            failures.append(f"{what}\n{details}".rstrip())
        return condition

    with tempfile.TemporaryDirectory() as folder:
        settings = os.path.join(folder, "lanbeam-server.ini")
        with open(settings, "w", encoding="utf-8") as f:
            f.write(f"[Server]\nListen = 127.0.0.1:0\nDashboard = 127.0.0.1:0\n"
                    f"Database = {folder}/lanbeam.db\nCredentials = {folder}/credentials\n")
        # The system's Python, which has Debian's python3-seccomp.
        under_unit = ["/usr/bin/python3", helper, unit, binary, "--config", settings]
        if os.geteuid() == 0:
            # The unit's User= is never root, and root takes other paths: SQLite
            # hands its journal to the database's owner (fchown, which the
            # filter refuses). Run as nobody, owner of the folder.
            os.chown(folder, NOBODY, NOBODY)
            under_unit = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + under_unit
        env = dict(os.environ, LANBEAM_LOG="debug")
        env.pop("NO_COLOR", None)
        # In the sanitizer build the leak check at exit stops the process's
        # threads with ptrace, which the unit's filter refuses (as it should):
        # leaks are checked by every other test of that build.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))

        # The administrator's command runs outside the unit, as root would.
        added = subprocess.run([binary, "--config", settings, "add-client", "office", "--hosts", "pc1"],
                               capture_output=True, text=True, env=env, timeout=TIMEOUT)
        if not check(added.returncode == 0, f"add-client exited with {added.returncode}", added.stderr):
            return report(failures)
        secret = re.search(r"Url = http://office:([^@]+)@", added.stdout)
        if not check(secret, "add-client printed no Url line", added.stdout):
            return report(failures)
        secret = secret.group(1)

        server = Server(under_unit, env)
        listening = server.wait_for(r"taking reports on 127\.0\.0\.1:(\d+)/update, dashboard on 127\.0\.0\.1:(\d+)/")
        if not check(listening, f"the server did not come up (status {server.process.poll()})", server.err):
            server.stop()
            return report(failures)
        intake, dashboard = int(listening.group(1)), int(listening.group(2))

        report_target = "/update?host=pc1&version=11.0.0&inet=192.0.2.10&inet6=2001:db8::1&ether=00:1a:2b:3c:4d:5e"
        good = basic("office", secret)
        for expected in ("ok", "nochg"):
            status, body, _ = get(intake, report_target, good)
            check((status, body) == (200, expected), f"a report: {status} {body!r}, expected 200 {expected!r}",
                  server.err)
        status, body, _ = get(dashboard, "/api/v1/hosts/pc1")
        check(status == 200 and '"192.0.2.10"' in body and '"credential":"office"' in body,
              f"the host's JSON: {status} {body}")
        status, body, _ = get(dashboard, "/metrics")
        check(status == 200 and "lanbeam" in body, f"/metrics: {status} {body[:200]}")
        status, _, headers = get(intake, report_target)
        check(status == 401 and headers.get("WWW-Authenticate", "").startswith("Basic"),
              f"no credentials: {status} {dict(headers)}")
        # Failed checks of wrong secrets until the address is held back.
        wrong = "not-the-secret-5e1f"
        statuses = [get(intake, report_target, basic("office", wrong))[0] for _ in range(11)]
        status, _, headers = get(intake, report_target, basic("office", wrong))
        check(status == 429 and headers.get("Retry-After"), f"wrong secrets: {statuses} then {status}")

        status = server.stop()
        check(status == 0, f"after SIGTERM the server exited with {status}"
              + (" (killed by the system-call filter)" if status == KILLED_BY_SIGSYS else ""), server.err)
        check("\x1b" not in server.err, "colour sequences on standard error despite the unit's NO_COLOR", server.err)
        check(secret not in server.err and wrong not in server.err, "a secret reached the log", server.err)

        # The same database, opened again under the filter.
        again = Server(under_unit, env)
        check(again.wait_for(r"1 known host\(s\)") and again.wait_for(r"taking reports on"),
              f"the second start did not find the host (status {again.process.poll()})", again.err)
        status = again.stop()
        check(status == 0, f"the second server exited with {status}", again.err)
    return report(failures)


def report(failures):
    for failure in failures:
        print("server unit:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
