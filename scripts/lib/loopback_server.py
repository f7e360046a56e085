#!/usr/bin/env python3
"""The one loopback update server outside the C++ tests: an HTTP/1.1 server on
127.0.0.1 that answers every request with 200 and keeps the connection open.
It reads each request head as the bytes that arrived, so it can record them,
count them or echo them back, in plain HTTP or over TLS.

As a program (scripts/gen-symbol-order, the wine tests):

    loopback_server.py [--port N] [--port-file FILE] [--record FILE] [--once]

  --port N          listen on N (default: any free port)
  --port-file FILE  write the port to FILE once listening
  --record FILE     write each request head, byte for byte, to FILE
  --once            end after the first request has been answered

As a module (bench/peers.py, tests/windows/tls_test_server.py):
LoopbackServer(...) with a RequestCounter, a TLS context, an answer body and
an echo of the request head and server name in the answer's fields.
"""
import argparse
import base64
import os
import socket
import ssl
import sys
import threading
import time

MAX_HEAD = 65536


class RequestCounter:
    """Requests seen, and when the first came; waited on without polling."""

    def __init__(self):
        self.cond = threading.Condition()
        self.count = 0
        self.first_at = None

    def reset(self):
        with self.cond:
            self.count = 0
            self.first_at = None

    def add(self):
        with self.cond:
            self.count += 1
            if self.first_at is None:
                self.first_at = time.monotonic()
            self.cond.notify_all()

    def wait_for(self, n, timeout):
        """True once `n` requests have been seen, False after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while self.count < n:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(left)
        return True


def read_head(conn):
    """One request head, up to and including its blank line; None at the end."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk or len(data) > MAX_HEAD:
            return None
        data += chunk
    return data


class LoopbackServer:
    """Listens on 127.0.0.1 at once and serves each connection on a thread of
    its own until the client closes it.

    tls:        an ssl.SSLContext for the server side, or None for plain HTTP
    body:       the answer's body; with content_type, its content-type field
    echo:       answer with the request head in Base64 ("x-request") and the
                server name the client sent ("x-server-name")
    counter:    a RequestCounter told of every request
    on_request: called with each request head before it is answered
    timeout:    seconds a connection may stay silent (None: no limit)
    """

    def __init__(self, port=0, tls=None, body=b"", content_type=None, echo=False, counter=None, on_request=None,
                 timeout=None):
        self.tls = tls
        self.body = body
        self.content_type = content_type
        self.echo = echo
        self.counter = counter
        self.on_request = on_request
        self.timeout = timeout
        self.answered = threading.Event()
        if tls is not None and echo:
            tls.sni_callback = self._remember_server_name
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    @staticmethod
    def _remember_server_name(connection, server_name, context):
        connection.server_name_sent = server_name or ""

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return  # closed
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _answer(self, head, server_name):
        fields = []
        if self.content_type is not None:
            fields.append("content-type: " + self.content_type)
        fields.append("content-length: %d" % len(self.body))
        if self.echo:
            fields += ["x-request: " + base64.b64encode(head).decode(), "x-server-name: " + server_name]
        return ("HTTP/1.1 200 OK\r\n" + "".join(f + "\r\n" for f in fields) + "\r\n").encode() + self.body

    def _serve(self, conn):
        try:
            conn.settimeout(self.timeout)
            if self.tls is not None:
                conn = self.tls.wrap_socket(conn, server_side=True)
            server_name = getattr(conn, "server_name_sent", "")
            while True:
                head = read_head(conn)
                if head is None:
                    break
                if self.on_request is not None:
                    self.on_request(head)
                if self.counter is not None:
                    self.counter.add()
                conn.sendall(self._answer(head, server_name))
                self.answered.set()
        except (OSError, ssl.SSLError):
            pass  # a client that refused the certificate, reset the connection or went away
        finally:
            conn.close()

    def close(self):
        self.sock.close()


def main(argv):
    parser = argparse.ArgumentParser(description="A loopback update server that answers every request with 200.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--record", help="write each request head to this file")
    parser.add_argument("--once", action="store_true", help="end after the first answer")
    args = parser.parse_args(argv)

    lock = threading.Lock()

    def on_request(head):
        with lock:
            if args.record:
                with open(args.record, "wb") as f:
                    f.write(head)

    server = LoopbackServer(args.port, body=b"ok\n", content_type="text/plain", on_request=on_request)
    if args.port_file:
        with open(args.port_file + ".new", "w") as f:
            f.write(str(server.port))
        # Renamed into place, so a reader never sees a partly written port.
        os.replace(args.port_file + ".new", args.port_file)
    try:
        if args.once:
            # Bounded: the caller gives up on a server that never hears a request.
            if not server.answered.wait(60):
                return 1
        else:
            threading.Event().wait()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
