#!/usr/bin/env python3
"""The example nginx configuration (nginx-lanbeam-server.conf) in front of a
real lanbeam-server, both on loopback: nginx with a self-signed certificate
made here, its listen, certificate, upstream and allow lines pointed at this
test's ports and files, everything else as shipped. A report through it is
recorded with the client's own address (127.0.0.2, not nginx's 127.0.0.1),
and one carrying a forged X-Forwarded-For with the address nginx saw.

    nginx_example_test.py EXAMPLE_CONF LANBEAM_SERVER"""
import base64
import http.client
import json
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

TIMEOUT = 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.05)
    sys.exit(f"nginx example: {what}")


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def https_get(port, target, source, fields):
    """(status, body) of one GET over TLS to 127.0.0.1:PORT from address SOURCE."""
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE  # the certificate made here
    connection = http.client.HTTPSConnection("127.0.0.1", port, timeout=TIMEOUT, context=context,
                                             source_address=(source, 0))
    try:
        connection.request("GET", target, headers=dict(fields, Host="inventory.example.net"))
        answer = connection.getresponse()
        return answer.status, answer.read().decode()
    finally:
        connection.close()


def adapted(example, replacements):
    """The example with each (old, new) replaced; every old must be there."""
    for old, new in replacements:
        if old not in example:
            sys.exit(f"nginx example: no '{old}' in the example")
        example = example.replace(old, new)
    return "\n".join(line for line in example.splitlines() if "listen [::]" not in line) + "\n"


def main():
    example_path, binary = sys.argv[1:3]
    with open(example_path, encoding="utf-8") as f:
        example = f.read()
    with tempfile.TemporaryDirectory() as folder:
        cert, key = f"{folder}/cert.pem", f"{folder}/key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=inventory.example.net"], check=True, capture_output=True,
                       timeout=TIMEOUT)

        settings = f"{folder}/lanbeam-server.ini"
        with open(settings, "w", encoding="utf-8") as f:
            f.write(f"[Server]\nListen = 127.0.0.1:0\nDashboard = 127.0.0.1:0\nDatabase = {folder}/lanbeam.db\n"
                    f"Credentials = {folder}/credentials\nTrustedProxies = 127.0.0.1\n")
        added = subprocess.run([binary, "--config", settings, "add-client", "office", "--hosts", "pc1,pc2"],
                               capture_output=True, text=True, check=True, timeout=TIMEOUT)
        secret = re.search(r"Url = http://office:([^@]+)@", added.stdout).group(1)
        server_log = open(f"{folder}/server.log", "w+", encoding="utf-8")
        server = subprocess.Popen([binary, "--config", settings], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=server_log, env=dict(os.environ, NO_COLOR="1", LANBEAM_LOG="info"))
        nginx = None
        try:
            def listening():
                with open(f"{folder}/server.log", encoding="utf-8") as log:
                    return re.search(r"taking reports on 127\.0\.0\.1:(\d+)/update, dashboard on 127\.0\.0\.1:(\d+)/",
                                     log.read())
            ports = wait_for(lambda: listening() or server.poll() is not None, "lanbeam-server did not start")
            if server.poll() is not None:
                sys.exit("nginx example: lanbeam-server exited")
            intake, dashboard = ports.group(1), ports.group(2)

            reports_port, dashboard_port = free_port(), free_port()
            sites = adapted(example, [
                ("listen 443 ssl;", f"listen 127.0.0.1:{reports_port} ssl;"),
                ("listen 8443 ssl;", f"listen 127.0.0.1:{dashboard_port} ssl;"),
                ("/etc/ssl/inventory.example.net/fullchain.pem", cert),
                ("/etc/ssl/inventory.example.net/privkey.pem", key),
                ("http://127.0.0.1:8080", f"http://127.0.0.1:{intake}"),
                ("http://127.0.0.1:8081", f"http://127.0.0.1:{dashboard}"),
                ("allow 192.0.2.0/24;", "allow 127.0.0.0/8;"),
            ])
            with open(f"{folder}/sites.conf", "w", encoding="utf-8") as f:
                f.write(sites)
            with open(f"{folder}/nginx.conf", "w", encoding="utf-8") as f:
                f.write(f"daemon off;\npid {folder}/nginx.pid;\nerror_log {folder}/error.log;\nevents {{}}\n"
                        f"http {{\n  access_log off;\n  client_body_temp_path {folder}/body;\n"
                        f"  proxy_temp_path {folder}/proxy;\n  fastcgi_temp_path {folder}/fastcgi;\n"
                        f"  uwsgi_temp_path {folder}/uwsgi;\n  scgi_temp_path {folder}/scgi;\n"
                        f"  include {folder}/sites.conf;\n}}\n")
            nginx = subprocess.Popen(["nginx", "-e", f"{folder}/error.log", "-p", folder, "-c", f"{folder}/nginx.conf"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            wait_for(lambda: accepts(reports_port) and accepts(dashboard_port) or nginx.poll() is not None,
                     "nginx did not start")
            if nginx.poll() is not None:
                sys.exit(f"nginx example: nginx exited: {nginx.stderr.read().decode()}")

            authorization = {"Authorization": "Basic " + base64.b64encode(f"office:{secret}".encode()).decode()}
            failures = []
            cases = [
                # host, the client's address, extra fields, the address to be recorded
                ("pc1", "127.0.0.2", {}, "127.0.0.2"),
                ("pc2", "127.0.0.3", {"X-Forwarded-For": "203.0.113.9"}, "127.0.0.3"),
            ]
            for host, source, fields, recorded in cases:
                status, body = https_get(reports_port, f"/update?host={host}&version=11.0.0&inet=192.0.2.10", source,
                                         dict(authorization, **fields))
                if (status, body) != (200, "ok"):
                    failures.append(f"{host} through nginx: {status} {body!r}")
                    continue
                status, body = https_get(dashboard_port, f"/api/v1/hosts/{host}", source, {})
                found = json.loads(body).get("source") if status == 200 else None
                if found != recorded:
                    failures.append(f"{host} from {source} {fields}: recorded from {found!r}, expected {recorded}")
            status, _ = https_get(reports_port, "/api/v1/hosts", "127.0.0.2", {})
            if status != 404:
                failures.append(f"the reports' block passed /api/v1/hosts on: {status}")
        finally:
            if nginx is not None:
                nginx.send_signal(signal.SIGQUIT)
                try:
                    nginx.wait(TIMEOUT)
                except subprocess.TimeoutExpired:
                    nginx.kill()
                    nginx.wait(TIMEOUT)
            server.send_signal(signal.SIGTERM)
            server.wait(TIMEOUT)
            server_log.close()
    for failure in failures:
        print("nginx example:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
