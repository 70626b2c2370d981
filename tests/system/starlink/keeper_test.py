"""vornapp-starlink as a process on a simulated board, against a loopback gRPC server of the
test's own (Debian's python3-grpcio, on the unit's device schema) that records every request
with its arrival time. One case per run."""
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.environ["VORNAPP_BUILD"]
SOURCE = os.environ["VORNAPP_SOURCE"]
KEEPER = os.path.join(BUILD, "tools", "starlink", "vornapp-starlink")
PEER = os.path.join(SOURCE, "platform", "common", "starlink", "tests", "grpc_device_peer.py")
SCHEMA = os.path.join(BUILD, "platform", "common", "generated")
INHIBIT = '{"dish_inhibit_gps":{"inhibit_gps":true}}'


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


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


class Keeper:
    def __init__(self, address, inhibit, *args):
        self.root = tempfile.mkdtemp(prefix="starlink-")
        env = dict(os.environ, VORNAPP_ROOT=self.root)
        subprocess.run([os.path.join(BUILD, "sim", "board", "vornapp-sim-board")], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        path = self.root + "/opt/vornapp/settings.json"
        with open(path) as f:
            settings = json.load(f)
        settings["starlinkSettings"] = {"address": address, "inhibitGps": inhibit}
        with open(path, "w") as f:
            json.dump(settings, f)
        self.started = time.monotonic()
        self.proc = subprocess.Popen([KEEPER, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)

    def log(self):
        try:
            with open(self.root + "/var/log/vornapp/vornapp-starlink.log", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def running(self):
        return self.proc.poll() is None

    def close(self):
        if self.running():
            self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def case_inhibit(terminal):
    """The stored address; none before 5 s, then one about every 5 s, as the Part gives it."""
    keeper = Keeper(terminal.address, True, "-v")
    try:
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
    finally:
        keeper.close()


def case_off(terminal):
    """Without the flag the terminal is never contacted."""
    keeper = Keeper(terminal.address, False)
    try:
        got = terminal.next(timeout=12)
        if got is not None:
            fail(f"request without the flag: {got}")
        if not keeper.running():
            fail(f"keeper ended with {keeper.proc.returncode}\n{keeper.log()}")
    finally:
        keeper.close()


def case_address(terminal):
    """"-a" overrides the stored address, which here leads nowhere."""
    keeper = Keeper(f"127.0.0.1:{closed_port()}", True, "-a", terminal.address)
    try:
        got = terminal.next(timeout=30)
        if got is None or got[1] != INHIBIT:
            fail(f"no request through -a: {got}\n{keeper.log()}")
        time.sleep(0.5)
        if not keeper.running():
            fail(f"keeper ended with {keeper.proc.returncode}\n{keeper.log()}")
    finally:
        keeper.close()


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
    keeper = Keeper(terminal.address, True)
    try:
        if terminal.next(timeout=30) is None:
            fail(f"no first request\n{keeper.log()}")
        terminal.stop()
        ends_with_1(keeper, "[error] UNAVAILABLE")
    finally:
        keeper.close()


def case_hang():
    """A terminal that never answers: the request's deadline ends it, and the keeper with 1."""
    terminal = Terminal("--hang")
    keeper = Keeper(terminal.address, True)
    try:
        if terminal.next(timeout=30) is None:
            fail(f"no request\n{keeper.log()}")
        ends_with_1(keeper, "[error] DEADLINE_EXCEEDED")
    finally:
        keeper.close()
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
    main()
