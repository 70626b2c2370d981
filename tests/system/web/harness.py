"""The web server's world for system tests, all on loopback inside the test's network and mount
namespaces: a simulated board in a folder of its own, reroveri on port 8000, curl as the client,
and small servers of the test's own standing in for the unit's outside peers."""
import json
import os
import signal
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from board_root import BoardRoot, note_failure  # noqa: E402
from waits import port_open, wait_for  # noqa: E402,F401 - the tests' too

BUILD = os.environ.get("VORNAPP_BUILD", "build")
SOURCE = os.environ.get("VORNAPP_SOURCE", ".")
PORT = 8000
BASE = f"http://127.0.0.1:{PORT}"
IMEI = 356938035643809
# The board configuration's probe hosts, named on loopback by with-test-hosts.
PROBE_ADDRESSES = ["127.0.0.2", "127.0.0.3", "127.0.0.4"]

failures = []


def check(condition, what):
    """Records a failed check and goes on, so that one run reports every broken case."""
    if not condition:
        failures.append(what)
        note_failure()
        print("FAIL:", what, flush=True)


def finish():
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("all checks passed")


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # [(name, value)] in the order sent
        self.body = body

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def json(self):
        return json.loads(self.body)


def curl(path, method="GET", data=None, headers=(), timeout=30, extra=()):
    """One request with curl; the status, the headers in order and the body bytes."""
    cmd = ["curl", "-s", "-S", "-i", "--max-time", str(timeout), "-X", method]
    for h in headers:
        cmd += ["-H", h]
    if data is not None:
        cmd += ["--data-binary", "@-"]
    cmd += [*extra, BASE + path]
    out = subprocess.run(cmd, input=data if isinstance(data, bytes) else (data or "").encode(),
                         stdout=subprocess.PIPE, check=True).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    while head.startswith(b"HTTP/1.1 100"):  # an interim answer to Expect
        head, _, body = body.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    pairs = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]]
    return Response(status, pairs, body)


class Unit(BoardRoot):
    """A simulated board with reroveri running on it."""

    def __init__(self, settings=None, board=None, server_url="http://maker.test", args=(), start=True):
        super().__init__("web-unit", "--server-url", server_url)
        self.edit("opt/vornapp/settings.json", {"loggerSettings": {"level": 1}, **(settings or {})})
        # The board's own probe hosts (which with-test-hosts names on loopback), unless told.
        self.edit("opt/vornapp/board.json", {"probeHosts": None, **(board or {})})
        self.args = list(args)
        self.proc = None
        if start:
            self.start()

    def start(self):
        self.proc = self.spawn([f"{BUILD}/web/reroveri", *self.args], out="reroveri.out")
        wait_for(lambda: port_open(PORT) or self.proc.poll() is not None, 20, "reroveri on port 8000")
        if self.proc.poll() is not None:
            raise AssertionError("reroveri ended at start: " + open(self.path("reroveri.out")).read())
        wait_for(lambda: self.try_version(), 10, "the routes")

    def try_version(self):
        try:
            return curl("/api/version", timeout=5).status == 200
        except subprocess.CalledProcessError:
            return False

    def stop(self, sig=signal.SIGTERM, timeout=30):
        """Signals the server and gives its exit code."""
        return self.stop_process(self.proc, sig, timeout) if self.proc else None

    def log(self):
        try:
            with open(self.path("var/log/vornapp/reroveri.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def journal(self):
        try:
            with open(self.path("var/log/vornapp/services.journal")) as f:
                return [" ".join(line.split()[1:]) for line in f]
        except OSError:
            return []


class Listener:
    """TCP listeners that accept and hold connections: a reachable probe host."""

    def __init__(self, addresses, port):
        self.socks = []
        for address in addresses:
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((address, port))
            s.listen(64)
            self.socks.append(s)

    def close(self):
        for s in self.socks:
            s.close()


class SilentNameServer:
    """A name server on loopback (the one resolv.conf names) that takes every query and never
    answers."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 53))
        self.sock.setblocking(False)

    def asked(self):
        try:
            return len(self.sock.recv(512)) > 0
        except BlockingIOError:
            return False

    def close(self):
        self.sock.close()


def run_cases(cases):
    """Runs each (name, function) and records an exception as a failed check."""
    for name, fn in cases:
        print("==", name, flush=True)
        try:
            fn()
        except Exception as e:  # noqa: BLE001 - one case's failure must not hide the others
            import traceback
            traceback.print_exc()
            check(False, f"{name}: {e!r}")
    finish()
