#!/usr/bin/python3
"""HTTP server for the REST client's tests, on Python's http.server.

Prints "PORT <n>" once it listens on 127.0.0.1 (on an ephemeral port unless --port names one).
Connections are numbered from 1 as they are accepted. Paths:
  /status/<n>        answers status n with the body "status <n>"
  /echo              answers 200 with JSON: method, path, the request's headers in the order
                     received (name and value pairs), its body and the number of the connection
                     that carried it (also under any path below /echo/)
  /connections       answers 200 with the number of connections accepted so far, its own included
  /hang              answers only after 60 s
  /redirect/<n>      302 to /redirect/<n-1>; /redirect/0 answers 200 "landed"
  /redirect-to?<url> 302 to the URL
  /big/<n>           200 with a body of n bytes
  /stream/<n>        200 with a body of n bytes whose length is not announced (the connection's
                     close ends it)
--alias PATH TARGET serves requests for PATH as TARGET; --requests-per-connection N closes each
connection after its Nth answer without saying so in it, as a server that drops idle or
well-used connections does.
"""
import argparse
import json
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    aliases = {}
    requests_per_connection = 0
    accepted = 0
    lock = threading.Lock()

    def setup(self):
        super().setup()
        with Handler.lock:
            Handler.accepted += 1
            self.connection_number = Handler.accepted
        self.answered = 0

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        data = body.encode() if isinstance(body, str) else body
        if status in (204, 304):
            data = b""  # these answers carry no body
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.answered += 1
        if self.answered == self.requests_per_connection:
            self.close_connection = True

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode(errors="replace")
        path, _, query = self.aliases.get(self.path, self.path).partition("?")
        parts = path.strip("/").split("/")
        if parts[0] == "status":
            self.reply(int(parts[1]), "status " + parts[1])
        elif parts[0] == "echo":
            self.reply(200, json.dumps({"method": self.command, "path": self.path,
                                        "headers": [[k, v] for k, v in self.headers.items()],
                                        "body": body, "connection": self.connection_number}))
        elif parts[0] == "connections":
            with Handler.lock:
                self.reply(200, str(Handler.accepted))
        elif parts[0] == "hang":
            time.sleep(60)
            self.reply(200, "late")
        elif parts[0] == "redirect":
            n = int(parts[1])
            if n == 0:
                self.reply(200, "landed")
            else:
                self.reply(302, "", [("Location", "/redirect/%d" % (n - 1))])
        elif parts[0] == "redirect-to":
            self.reply(302, "", [("Location", unquote(query))])
        elif parts[0] == "big":
            self.reply(200, b"b" * int(parts[1]))
        elif parts[0] == "stream":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            for _ in range(int(parts[1]) // 1000):
                self.wfile.write(b"s" * 1000)
            self.wfile.write(b"s" * (int(parts[1]) % 1000))
            self.close_connection = True
        else:
            self.reply(404, "no such path")

    do_GET = serve
    do_POST = serve


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--alias", nargs=2, action="append", default=[], metavar=("PATH", "TARGET"))
    parser.add_argument("--requests-per-connection", type=int, default=0)
    args = parser.parse_args()
    Handler.aliases = dict(args.alias)
    Handler.requests_per_connection = args.requests_per_connection
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
