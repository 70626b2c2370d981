#!/usr/bin/python3
"""The test's own update server on Python's http.server: scripted answers per request, every
request recorded. Used in-process by the system tests; run as a program for the unit tests:

  update_server.py '<script>'   the script maps route keys to lists of [status, body] answers;
                                prints "PORT <n>" once it listens on 127.0.0.1, then one line
                                "REQUEST <json>" (method, path, headers in the order received,
                                body) per request.
"""
import fnmatch
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Reply:
    """One scripted answer: status, body (JSON value, bytes or text), a delay before it, for a
    trickled body the chunk size and the pause between chunks, and for a cut-short one the bytes
    sent before the connection closes (its length is still announced whole)."""

    def __init__(self, status=200, body=b"", delay=0.0, chunk=0, pause=0.0, cut=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        self.status, self.delay, self.chunk, self.pause, self.cut = status, delay, chunk, pause, cut
        self.body = body.encode() if isinstance(body, str) else body


class UpdateServer:
    """Answers each request with the script of replies of the first route key ("METHOD path", a
    shell pattern) that matches it, the last reply repeated."""

    def __init__(self, routes, port=80, on_request=None):
        self.routes = {key: list(replies) for key, replies in routes.items()}
        self.on_request = on_request
        self.requests = []  # (monotonic time, method, path, headers, body)
        self.lock = threading.Lock()
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode(errors="replace")
                if server.on_request:
                    server.on_request(self.command, self.path, list(self.headers.items()), body)
                reply = server.take(self.command, self.path, dict(self.headers.items()), body)
                time.sleep(reply.delay)
                self.send_response(reply.status)
                self.send_header("Content-Length", str(len(reply.body)))
                self.end_headers()
                data = reply.body if reply.cut is None else reply.body[:reply.cut]
                step = reply.chunk or len(data) or 1
                for i in range(0, len(data), step):
                    self.wfile.write(data[i:i + step])
                    self.wfile.flush()
                    time.sleep(reply.pause)
                if reply.cut is not None:
                    self.close_connection = True

            do_GET = serve
            do_POST = serve

        class Server(ThreadingHTTPServer):
            def handle_error(self, request, client_address):
                if not isinstance(sys.exc_info()[1], ConnectionError):  # a client that gave up
                    super().handle_error(request, client_address)

        self.http = Server(("127.0.0.1", port), Handler)
        self.http.daemon_threads = True
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def take(self, method, path, headers, body):
        with self.lock:
            self.requests.append((time.monotonic(), method, path, headers, body))
            key = f"{method} {path}"
            script = next((r for k, r in self.routes.items() if fnmatch.fnmatchcase(key, k)), None)
            if not script:
                return Reply(404, "no such path")
            return script.pop(0) if len(script) > 1 else script[0]

    def calls(self, prefix=""):
        """The (method, path) of the requests so far, those whose path starts with prefix."""
        with self.lock:
            return [(m, p) for _, m, p, _, _ in self.requests if p.startswith(prefix)]

    def find(self, method, path):
        with self.lock:
            return [r for r in self.requests if r[1] == method and r[2] == path]


def main():
    script = json.loads(sys.argv[1])

    def report(method, path, headers, body):
        print("REQUEST", json.dumps({"method": method, "path": path, "headers": headers, "body": body}),
              flush=True)

    server = UpdateServer({key: [Reply(status, body) for status, body in answers]
                           for key, answers in script.items()}, port=0, on_request=report)
    print("PORT", server.http.server_address[1], flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
