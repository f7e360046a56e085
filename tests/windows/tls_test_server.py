#!/usr/bin/env python3
"""Loopback TLS servers for the Windows tests, run natively beside wine.

  tls_test_server.py start DIR   makes a test CA and server certificates in
                                 DIR, starts the servers in the background and
                                 returns once they listen
  tls_test_server.py stop DIR    ends them and removes DIR

DIR then holds ca.pem and `ports`, one "NAME PORT" line per server:
  good       certificate for localhost and 127.0.0.1 from the test CA
  other      certificate for other.test only, from the test CA
  expired    certificate for localhost whose validity ended before it began
  plain      no TLS at all
Every server answers each request on a connection with 200, an empty body
and the request head in Base64 in "x-request". The servers end by
themselves after ten minutes.
"""
import base64
import os
import select
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading

LIFETIME = 600
LEAVES = {
    "good": ("subjectAltName=DNS:localhost,IP:127.0.0.1", "2"),
    "other": ("subjectAltName=DNS:other.test", "2"),
    "expired": ("subjectAltName=DNS:localhost", "-1"),
}


def openssl(folder, *args):
    subprocess.run(["openssl", *args], cwd=folder, check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    # An RSA CA: wine's check of ECDSA signatures fails on the one in about a
    # hundred whose r or s is shorter than the curve.
    openssl(folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=lanbeam test CA")
    for name, (extension, days) in LEAVES.items():
        with open(os.path.join(folder, name + ".cnf"), "w") as f:
            f.write(extension + "\n")
        openssl(folder, "req", *ec, "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name)
        openssl(folder, "x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", name + ".pem", "-days", days, "-extfile", name + ".cnf")


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk or len(data) > 65536:
            return None
        data += chunk
    return data


def serve_connection(conn, context):
    try:
        conn.settimeout(20)
        if context is not None:
            conn = context.wrap_socket(conn, server_side=True)
        while True:
            head = read_head(conn)
            if head is None:
                break
            echo = base64.b64encode(head).decode()
            conn.sendall(("HTTP/1.1 200 OK\r\ncontent-length: 0\r\nx-request: " + echo + "\r\n\r\n").encode())
    except (OSError, ssl.SSLError):
        pass  # a client that refused the certificate, or went away
    finally:
        conn.close()


def listen(context):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)

    def accept():
        while True:
            conn, _ = server.accept()
            threading.Thread(target=serve_connection, args=(conn, context), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return server.getsockname()[1]


def run(folder, ready):
    ports = {}
    for name in LEAVES:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
        ports[name] = listen(context)
    ports["plain"] = listen(None)
    with open(os.path.join(folder, "ports"), "w") as f:
        f.writelines(f"{name} {port}\n" for name, port in ports.items())
    os.write(ready, b"1")
    os.close(ready)
    threading.Event().wait(LIFETIME)


def start(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    make_certificates(folder)
    ready_read, ready_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        # Detached, with no inherited output: ctest waits until every holder
        # of the setup test's output has closed it.
        os.close(ready_read)
        os.setsid()
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        try:
            run(folder, ready_write)
        finally:
            os._exit(0)
    os.close(ready_write)
    with open(os.path.join(folder, "pid"), "w") as f:
        f.write(str(pid))
    # One byte once the servers listen; end of file if the child failed.
    readable, _, _ = select.select([ready_read], [], [], 30)
    if not readable or os.read(ready_read, 1) != b"1":
        sys.exit("tls test servers did not start")


def stop(folder):
    try:
        with open(os.path.join(folder, "pid")) as f:
            os.kill(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    {"start": start, "stop": stop}[sys.argv[1]](sys.argv[2])
