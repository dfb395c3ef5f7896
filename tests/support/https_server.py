#!/usr/bin/env python3
"""HTTPS server for the tests: serves the files of --root over TLS on 127.0.0.1.

A routes file (--routes, read again on every request) overrides single paths:

    {
      "/latest.json": {"status": 200, "body": "{\"version\": \"2.0.0\"}",
                       "headers": {"Content-Type": "application/json"}},
      "/old": {"redirect": "/new"},              # 302 unless "status" says otherwise
      "/gone": {"status": 410, "body": "gone"},
      "/big": {"body_file": "payload.bin"},       # a file below --root
      "/slow": {"delay_ms": 3000, "body": "late"}
    }

A route key with a query ("/a?b=1") matches only that query; a key without
one matches the path with any query. Every request is appended to
--request-log as one line: METHOD, a space, the target, then TAB "Name: value"
for each header; the line is written before the answer is sent.
"""

import argparse
import functools
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer


class Handler(SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "qv-test-https"

    def version_string(self):
        return self.server_version

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))
        sys.stderr.flush()

    def record(self):
        if not self.server.request_log:
            return
        fields = [f"{self.command} {self.path}"]
        fields += [f"{k}: {v}" for k, v in self.headers.items()]
        with self.server.log_lock, open(self.server.request_log, "a", encoding="utf-8") as f:
            f.write("\t".join(fields) + "\n")

    def find_route(self):
        try:
            with open(self.server.routes_file, encoding="utf-8") as f:
                routes = json.load(f)
        except FileNotFoundError:
            return None
        if self.path in routes:
            return routes[self.path]
        return routes.get(urllib.parse.urlsplit(self.path).path)

    def serve(self, head):
        self.record()
        route = self.find_route()
        if route is None:
            if self.command in ("GET", "HEAD"):
                return super().do_HEAD() if head else super().do_GET()
            self.send_error(405)
            return
        time.sleep(route.get("delay_ms", 0) / 1000.0)
        redirect = route.get("redirect")
        status = int(route.get("status", 302 if redirect else 200))
        if "body_file" in route:
            with open(os.path.join(self.server.root, route["body_file"]), "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode("utf-8")
        headers = dict(route.get("headers", {}))
        self.send_response(status)
        if redirect:
            self.send_header("Location", redirect)
        if not any(k.lower() == "content-type" for k in headers):
            self.send_header("Content-Type", "text/plain; charset=utf-8")
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        if length > 0:
            self.rfile.read(length)

    def do_GET(self):
        self.serve(head=False)

    def do_HEAD(self):
        self.serve(head=True)

    def do_POST(self):
        self.read_body()
        self.serve(head=False)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        # The handshake runs in the request's thread, so a client that never
        # finishes it cannot hold up the others.
        request.settimeout(30)
        try:
            tls = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            sys.stderr.write(f"{client_address[0]}:{client_address[1]} TLS handshake failed: {e}\n")
            sys.stderr.flush()
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=0, help="0: any free port")
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--root", required=True)
    p.add_argument("--routes", help="default: ROOT/routes.json")
    p.add_argument("--port-file", help="the port is written here (and to stdout) once listening")
    p.add_argument("--request-log")
    a = p.parse_args()

    root = os.path.abspath(a.root)
    handler = functools.partial(Handler, directory=root)
    server = Server(("127.0.0.1", a.port), handler)
    server.root = root
    server.routes_file = a.routes or os.path.join(root, "routes.json")
    server.request_log = a.request_log
    server.log_lock = threading.Lock()
    server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.tls.load_cert_chain(a.cert, a.key)

    port = server.server_address[1]
    if a.port_file:
        tmp = a.port_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write(f"{port}\n")
        os.replace(tmp, a.port_file)
    print(port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
