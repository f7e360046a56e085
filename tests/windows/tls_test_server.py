#!/usr/bin/env python3
"""Loopback TLS servers for the Windows tests, run natively beside wine.

  tls_test_server.py start DIR   makes a test CA and server certificates in
                                 DIR, starts the servers in the background and
                                 returns once they listen
  tls_test_server.py stop DIR    ends them and removes DIR

DIR then holds ca.pem and `ports`, one "NAME PORT" line per server:
  good          certificate for localhost and 127.0.0.1 from the test CA
  other         certificate for other.test only, from the test CA
  expired       certificate for localhost whose validity ended before it began
  issuer-utf8   certificate for localhost whose issuer field writes the CA's
                name as a UTF8String (the CA's own is a PrintableString)
  issuer-upper  the same with the CA's name in other letter case
  address-only  certificate for 127.0.0.1 only
  no-alt-names  certificate without subject alternative names
  wildcards     certificate for *.co.uk and *.lanbeam.test
  plain         no TLS at all
Every certificate's subject is CN=localhost. Every server answers each
request on a connection with 200, an empty body, the request head in Base64
in "x-request" and the server name the client sent (SNI) in
"x-server-name". The servers end by themselves after ten minutes.
"""
import os
import select
import shutil
import signal
import ssl
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from loopback_server import LoopbackServer  # noqa: E402

LIFETIME = 600
CA_NAME = "/CN=lanbeam test CA"
# name: extensions, days valid, and the CA's name as the issuer field writes
# it (openssl -subj text, string types); None for the CA's own.
LEAVES = {
    "good": ("subjectAltName=DNS:localhost,IP:127.0.0.1", "2", None),
    "other": ("subjectAltName=DNS:other.test", "2", None),
    "expired": ("subjectAltName=DNS:localhost", "-1", None),
    "issuer-utf8": ("subjectAltName=DNS:localhost", "2", (CA_NAME, "utf8only")),
    "issuer-upper": ("subjectAltName=DNS:localhost", "2", ("/CN=LANBEAM Test CA", "default")),
    "address-only": ("subjectAltName=IP:127.0.0.1", "2", None),
    "no-alt-names": ("keyUsage=digitalSignature", "2", None),
    "wildcards": ("subjectAltName=DNS:*.co.uk,DNS:*.lanbeam.test", "2", None),
}
# A CA certificate whose name is written in the given string types
# ("default": the shortest that holds it, a PrintableString here).
CA_CONFIG = ("[req]\ndistinguished_name = dn\nstring_mask = {}\nx509_extensions = ca\n[dn]\n"
             "[ca]\nbasicConstraints = critical,CA:TRUE\nsubjectKeyIdentifier = hash\n")


def openssl(folder, *args):
    subprocess.run(["openssl", *args], cwd=folder, check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for mask in ("default", "utf8only"):
        with open(os.path.join(folder, "ca-%s.cnf" % mask), "w") as f:
            f.write(CA_CONFIG.format(mask))
    # An RSA CA: wine's check of ECDSA signatures fails on the one in about a
    # hundred whose r or s is shorter than the curve.
    openssl(folder, "req", "-x509", "-config", "ca-default.cnf", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
            "-out", "ca.pem", "-days", "2", "-subj", CA_NAME)
    for name, (extension, days, issuer) in LEAVES.items():
        with open(os.path.join(folder, name + ".cnf"), "w") as f:
            f.write(extension + "\n")
        signer = "ca.pem"
        if issuer is not None:
            # The CA's key under the name as the issuer field is to write it.
            signer = name + "-issuer.pem"
            openssl(folder, "req", "-x509", "-config", "ca-%s.cnf" % issuer[1], "-key", "ca.key", "-out", signer,
                    "-days", "2", "-subj", issuer[0])
        openssl(folder, "req", *ec, "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=localhost")
        openssl(folder, "x509", "-req", "-in", name + ".csr", "-CA", signer, "-CAkey", "ca.key",
                "-CAcreateserial", "-out", name + ".pem", "-days", days, "-extfile", name + ".cnf")


def run(folder, ready):
    servers = {}
    for name in LEAVES:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
        servers[name] = LoopbackServer(tls=context, echo=True, timeout=20)
    servers["plain"] = LoopbackServer(echo=True, timeout=20)
    with open(os.path.join(folder, "ports"), "w") as f:
        f.writelines(f"{name} {server.port}\n" for name, server in servers.items())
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
