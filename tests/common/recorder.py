#!/usr/bin/python3
"""A small HTTPS server that records every request it receives, for the statistics tests.

  recorder.py --dir DIR [--certs CERTDIR] [--mode normal|silent] [--guard-status N] [--lifetime S]

It listens on 127.0.0.1 on a free port and writes DIR/port once it accepts connections. Every
request adds one line "METHOD PATH cookie|nocookie" to DIR/requests.log, PATH exactly as it came in
the request line. The server certificate is issued by a test CA kept in CERTDIR (made on first use:
ca.pem, ca.der, server.pem, server.key; SAN DNS:127.0.0.1, IP:127.0.0.1, DNS:localhost).

Paths:
  /guard/instcomp.htm        --guard-status (200)
  /status/N                  status N
  /redirect/N?to=URL         status N, Location URL (percent-decoded)
  /redirect-none/N           status N without Location
  /redirect-long/N?len=L     status N, an absolute Location of L characters
  /chain/K                   302 to /chain/K-1 until /chain/0, which answers 200
  /headers                   200 with "X-Dup: one" and "X-Dup: two"
  /__quit                    200, then the server ends
In --mode silent it accepts connections and never answers; in --mode wrong-name it presents a
certificate of the same CA for "wrong.example" only. It ends when DIR/quit appears (then writes
DIR/ended once its port is closed), or after --lifetime seconds. It always ends after --lifetime seconds.
"""
import argparse
import fcntl
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


def make_certs(certs):
    os.makedirs(certs, exist_ok=True)
    with open(os.path.join(certs, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(certs, "server.pem")):
            return
        run = lambda *a: subprocess.run(a, check=True, cwd=certs, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "3650", "-subj", "/CN=Ondrel Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("openssl", "x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der")
        run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "server.key.tmp", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
        with open(os.path.join(certs, "ext.cnf"), "w") as ext:
            ext.write("subjectAltName=DNS:127.0.0.1,IP:127.0.0.1,DNS:localhost\n"
                      "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "3650", "-extfile", "ext.cnf", "-out", "server.pem.tmp")
        # A certificate from the same CA for a name the tests never connect to.
        run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "other.key", "-out", "other.csr", "-subj", "/CN=wrong.example")
        with open(os.path.join(certs, "other.cnf"), "w") as ext:
            ext.write("subjectAltName=DNS:wrong.example\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        run("openssl", "x509", "-req", "-in", "other.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "3650", "-extfile", "other.cnf", "-out", "other.pem")
        os.rename(os.path.join(certs, "server.key.tmp"), os.path.join(certs, "server.key"))
        os.rename(os.path.join(certs, "server.pem.tmp"), os.path.join(certs, "server.pem"))


class Recorder(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    guard_status = 200
    log_path = None
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def record(self):
        cookie = "cookie" if self.headers.get("Cookie") is not None else "nocookie"
        with self.log_lock, open(self.log_path, "a", encoding="utf-8", newline="\n") as log:
            log.write("%s %s %s\n" % (self.command, self.path, cookie))

    def answer(self, status, headers=()):
        body = b"recorded\n"
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Set-Cookie", "tracker=1; Path=/")
        self.end_headers()
        if self.command != "HEAD" and status not in (204, 304):
            self.wfile.write(body)

    def do_GET(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/")
        base = "https://127.0.0.1:%d" % self.server.server_address[1]
        try:
            if url.path == "/guard/instcomp.htm":
                return self.answer(self.guard_status)
            if parts[0] == "status":
                return self.answer(int(parts[1]))
            if parts[0] == "redirect":
                return self.answer(int(parts[1]), [("Location", query["to"][0])])
            if parts[0] == "redirect-none":
                return self.answer(int(parts[1]))
            if parts[0] == "redirect-long":
                prefix = base + "/status/200?pad="
                length = int(query["len"][0])
                return self.answer(int(parts[1]), [("Location", prefix + "x" * (length - len(prefix)))])
            if parts[0] == "chain":
                left = int(parts[1])
                if left <= 0:
                    return self.answer(200)
                return self.answer(302, [("Location", "%s/chain/%d" % (base, left - 1))])
            if parts[0] == "headers":
                return self.answer(200, [("X-Dup", "one"), ("X-Dup", "two"), ("X-Colon", "a:b")])
            if parts[0] == "__quit":
                self.answer(200)
                threading.Thread(target=self.server.shutdown, daemon=True).start()
                return
        except (KeyError, IndexError, ValueError):
            return self.answer(400)
        return self.answer(404)

    do_POST = do_GET
    do_HEAD = do_GET


def write_port(directory, port):
    tmp = os.path.join(directory, "port.tmp")
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, os.path.join(directory, "port"))


def mark_ended(directory):
    # Written once the port is closed: a test may bind it again.
    open(os.path.join(directory, "ended"), "w").close()


def serve_silent(directory, port, lifetime):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    write_port(directory, listener.getsockname()[1])
    held = []
    listener.settimeout(0.2)
    end = time.monotonic() + lifetime
    quit_file = os.path.join(directory, "quit")
    while time.monotonic() < end and not os.path.exists(quit_file):
        try:
            conn, _ = listener.accept()
            held.append(conn)
            with open(os.path.join(directory, "requests.log"), "a") as log:
                log.write("CONNECT - nocookie\n")
        except socket.timeout:
            pass
    for conn in held:
        conn.close()
    listener.close()


def detach_std_streams():
    # Started from a test under Wine, the recorder would otherwise hold the test's output pipe open
    # (and with it ctest) until its lifetime ends.
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    os.close(null)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--certs", default="/tmp/ondrel-stats-test-ca")
    parser.add_argument("--mode", choices=("normal", "silent", "wrong-name"), default="normal")
    parser.add_argument("--guard-status", type=int, default=200)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    detach_std_streams()
    os.makedirs(args.dir, exist_ok=True)
    open(os.path.join(args.dir, "requests.log"), "a").close()
    if args.mode == "silent":
        serve_silent(args.dir, args.port, args.lifetime)
        mark_ended(args.dir)
        return
    make_certs(args.certs)
    Recorder.guard_status = args.guard_status
    Recorder.log_path = os.path.join(args.dir, "requests.log")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Recorder)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    name = "other" if args.mode == "wrong-name" else "server"
    context.load_cert_chain(os.path.join(args.certs, name + ".pem"), os.path.join(args.certs, name + ".key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(args.lifetime, server.shutdown).start()
    quit_file = os.path.join(args.dir, "quit")

    def watch_quit():
        while not os.path.exists(quit_file):
            time.sleep(0.2)
        server.shutdown()
    threading.Thread(target=watch_quit, daemon=True).start()
    write_port(args.dir, server.server_address[1])
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    mark_ended(args.dir)
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
