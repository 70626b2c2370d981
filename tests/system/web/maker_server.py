"""A fake of the maker's server API for the health check: python3's http.server on the ports the
check uses (80, and 443 with a self-signed certificate), answering GET /api/pelmo/healthCheck with
the status it is told, or not at all ("hang"). It records every request line and header set."""
import http.server
import os
import ssl
import subprocess
import threading
import time

from board_root import Scratch


class MakerServer:
    def __init__(self, tls=False):
        self.mode = 200
        self.requests = []  # (request line, [(header, value)])
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                outer.requests.append((self.requestline, list(self.headers.items())))
                if outer.mode == "hang":
                    time.sleep(15)
                    return
                if outer.mode == "redirect" and self.path == "/api/pelmo/healthCheck":
                    self.send_response(302)
                    self.send_header("Location", "/api/pelmo/moved")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                body = b'{"status":"ok"}'
                self.send_response(200 if outer.mode == "redirect" else outer.mode)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.tls = tls
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 443 if tls else 80), Handler)
        self.server.daemon_threads = True
        if tls:
            self.scratch = Scratch("maker-tls")
            cert, key = os.path.join(self.scratch.folder, "cert.pem"), os.path.join(self.scratch.folder, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                            "/CN=maker.test", "-addext", "subjectAltName=DNS:maker.test", "-keyout", key, "-out",
                            cert], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        if self.tls:
            self.scratch.close()
