"""vornapp-starlink as a process on a simulated board, against a loopback gRPC server of the
test's own (Debian's python3-grpcio, on the unit's device schema) that records every request
with its arrival time. One case per run."""
import os
import queue
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from board_root import BoardRoot, fail, run  # noqa: E402
from waits import wait_for  # noqa: E402

BUILD = os.environ["VORNAPP_BUILD"]
SOURCE = os.environ["VORNAPP_SOURCE"]
KEEPER = os.path.join(BUILD, "tools", "starlink", "vornapp-starlink")
PEER = os.path.join(SOURCE, "platform", "common", "starlink", "tests", "grpc_device_peer.py")
SCHEMA = os.path.join(BUILD, "platform", "common", "generated")
INHIBIT = '{"dish_inhibit_gps":{"inhibit_gps":true}}'


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Terminal:
    """The terminal's device service; requests queue up as (seconds since start, request)."""

    def __init__(self, *options):
        self.proc = subprocess.Popen(["/usr/bin/python3", PEER, "--schema", SCHEMA, *options],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("PORT "):
            fail(f"terminal did not start: {line!r}")
        self.address = "127.0.0.1:" + line.split()[1]
        self.requests = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("REQUEST "):
                self.requests.put((time.monotonic(), line[len("REQUEST "):].strip()))

    def next(self, timeout):
        try:
            return self.requests.get(timeout=timeout)
        except queue.Empty:
            return None

    def stop(self):
        self.proc.kill()
        self.proc.wait()


class Keeper(BoardRoot):
    def __init__(self, address, inhibit, *args):
        super().__init__("starlink")
        self.edit("/opt/vornapp/settings.json", {"starlinkSettings": {"address": address, "inhibitGps": inhibit}})
        self.started = time.monotonic()
        self.proc = self.spawn([KEEPER, *args], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)

    def log(self):
        try:
            return self.read("/var/log/vornapp/vornapp-starlink.log")
        except OSError:
            return ""

    def running(self):
        return self.proc.poll() is None


def case_inhibit(terminal):
    """The stored address; none before 5 s, then one about every 5 s, as the Part gives it."""
    with Keeper(terminal.address, True, "-v") as keeper:
        arrivals = []
        for _ in range(3):
            got = terminal.next(timeout=30)
            if got is None:
                fail(f"no request after {len(arrivals)}\n{keeper.log()}")
            when, request = got
            if request != INHIBIT:
                fail(f"request decoded as {request}")
            arrivals.append(when)
        if arrivals[0] - keeper.started <= 5.0:
            fail(f"first request {arrivals[0] - keeper.started:.2f} s after start")
        gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
        if any(g < 4.0 or g > 20.0 for g in gaps):
            fail(f"requests {gaps} s apart")
        log = keeper.log()
        if '"inhibitGps": true' not in log or '"dishInhibitGps"' not in log:
            fail(f"the request is not logged\n{log}")
        if not keeper.running():
            fail("keeper ended")


def case_off(terminal):
    """Without the flag the terminal is never contacted: nothing in more than two of the keeper's
    periods from the start of its loop (once it has logged its request)."""
    with Keeper(terminal.address, False, "-v") as keeper:
        wait_for(lambda: '"inhibitGps": false' in keeper.log(), 30, "the keeper's request in its log")
        got = terminal.next(timeout=12)
        if got is not None:
            fail(f"request without the flag: {got}")
        if not keeper.running():
            fail(f"keeper ended with {keeper.proc.returncode}\n{keeper.log()}")


def case_address(terminal):
    """"-a" overrides the stored address, which here leads nowhere."""
    with Keeper(f"127.0.0.1:{closed_port()}", True, "-a", terminal.address) as keeper:
        got = terminal.next(timeout=30)
        if got is None or got[1] != INHIBIT:
            fail(f"no request through -a: {got}\n{keeper.log()}")
        if terminal.next(timeout=30) is None or not keeper.running():
            fail(f"no second request through -a, keeper ended with {keeper.proc.returncode}\n{keeper.log()}")


def ends_with_1(keeper, line, timeout=60):
    try:
        code = keeper.proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        fail("keeper still runs after its request failed")
    if code != 1:
        fail(f"exit code {code}")
    if line not in keeper.log():
        fail(f"no '{line}'\n{keeper.log()}")


def case_gone(terminal):
    """The terminal goes away: the next request fails and the keeper ends with 1."""
    with Keeper(terminal.address, True) as keeper:
        if terminal.next(timeout=30) is None:
            fail(f"no first request\n{keeper.log()}")
        terminal.stop()
        ends_with_1(keeper, "[error] UNAVAILABLE")


def case_hang():
    """A terminal that never answers: the request's deadline ends it, and the keeper with 1."""
    terminal = Terminal("--hang")
    try:
        with Keeper(terminal.address, True) as keeper:
            if terminal.next(timeout=30) is None:
                fail(f"no request\n{keeper.log()}")
            ends_with_1(keeper, "[error] DEADLINE_EXCEEDED")
    finally:
        terminal.stop()


def main():
    case = sys.argv[1]
    if case == "hang":
        case_hang()
    else:
        terminal = Terminal()
        try:
            {"inhibit": case_inhibit, "off": case_off, "address": case_address, "gone": case_gone}[case](terminal)
        finally:
            terminal.stop()
    print("PASS", case)


if __name__ == "__main__":
    run(main)
