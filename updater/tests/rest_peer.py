#!/usr/bin/python3
"""Update server for the REST client's tests, on Python's http.server.

The script (JSON, the first argument) maps "METHOD path" to a list of [status, body] answers,
given in turn, the last one repeated; any other request gets 404. Prints "PORT <n>" once it
listens on 127.0.0.1, then one line "REQUEST <json>" per request: method, path, headers (name and
value pairs, in the order received) and body.
"""
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SCRIPT = json.loads(sys.argv[1])


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode(errors="replace")
        print("REQUEST", json.dumps({"method": self.command, "path": self.path,
                                     "headers": [[k, v] for k, v in self.headers.items()], "body": body}),
              flush=True)
        answers = SCRIPT.get(f"{self.command} {self.path}") or [[404, "no such path"]]
        status, text = answers.pop(0) if len(answers) > 1 else answers[0]
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = serve
    do_POST = serve


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
