"""The status stream: its raw header block and first pass with curl, headless Chromium's
EventSource (the heartbeat at once, "online" once the status task has run, the disconnect line),
a new client getting the kept status at once, and the client cap: one stream more than the cap
gets 503 while the other routes still answer."""
import json
import os
import select
import subprocess
import time

from harness import BASE, PROBE_ADDRESSES, SOURCE, Listener, Unit, check, curl, run_cases, wait_for
from maker_server import MakerServer

CAP = 8  # WebServer::kMaxEventClients
HEADER = (b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
          b"Connection: keep-alive\r\nAccess-Control-Allow-Origin: *\r\n\r\n")
STATUS = {"error": "", "online": True, "ping": True, "server_host": "maker.test"}

unit = None


class Stream:
    """A curl client on the stream; its output as it comes."""

    def __init__(self):
        self.proc = subprocess.Popen(["curl", "-s", "-N", "-i", BASE + "/api/events"], stdout=subprocess.PIPE)
        self.data = b""

    def read_until(self, marker, timeout=10):
        deadline = time.monotonic() + timeout
        while marker not in self.data and time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.1)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                self.data += chunk
        return marker in self.data

    def close(self):
        self.proc.kill()
        self.proc.wait()


def raw_first_pass():
    s = Stream()
    try:
        check(s.read_until(b"data: \r\n\r\n"), "the first pass comes at once")
        check(s.data == HEADER + b"event: heartbeat\r\ndata: \r\n\r\n",
              f"header block and a first pass with only the heartbeat: {s.data!r}")
    finally:
        s.close()


def chromium():
    unit.stop()  # a server with no status stored yet, and no client left from before
    unit.start()
    disconnects = unit.log().count("Client disconnected")
    out = subprocess.run(["node", os.path.join(SOURCE, "tests/system/web/chromium_events.js"), BASE + "/api/events",
                          "2"], stdout=subprocess.PIPE, timeout=90)
    if out.returncode == 77:
        print("SKIP: chromium not found")
        raise SystemExit(77)
    result = json.loads(out.stdout.decode().strip().splitlines()[-1])
    events = result["events"]
    check(events and events[0]["name"] == "heartbeat" and events[0]["data"] == "", f"a heartbeat first: {events[:2]}")
    online = [e for e in events if e["name"] == "online"]
    check(len(online) == 2 and all(json.loads(e["data"]) == STATUS for e in online), f"online events: {online}")
    check(online and online[0]["ms"] >= 1500, f"online follows the status task's pass: {online[:1]}")
    check(all(e["data"] == "" for e in events if e["name"] == "heartbeat"), "heartbeats carry empty data")
    check(result["errors"] == 0, f"the stream stayed open: {result['errors']} errors")
    # The browser is gone: the next pass's write fails within two passes.
    wait_for(lambda: unit.log().count("Client disconnected") > disconnects, 10, "the disconnect line")


def kept_status():
    s = Stream()
    try:
        check(s.read_until(b"event: online"), "a new client gets the kept status at once")
        first = s.data[len(HEADER):]
        check(first.startswith(b"event: heartbeat\r\ndata: \r\n\r\nevent: online\r\ndata: {"),
              f"one write with both events: {first[:120]!r}")
    finally:
        s.close()


def served_stream(timeout=15):
    """A stream that is served; clients that left a moment ago hold their slot until their
    handler's next write fails, so a refused one is tried again."""
    deadline = time.monotonic() + timeout
    while True:
        s = Stream()
        if s.read_until(b"event: heartbeat", timeout=2):
            return s
        s.close()
        if time.monotonic() > deadline:
            return None
        time.sleep(0.5)


def cap():
    streams = []
    try:
        for _ in range(CAP):
            s = served_stream()
            check(s is not None, "a stream within the cap is served")
            if s:
                streams.append(s)
        extra = curl("/api/events", timeout=10)
        check(extra.status == 503 and extra.json() == {"error": "Too many event-stream clients"},
              f"one stream more than the cap: {extra.status} {extra.body!r}")
        for path in ("/api/version", "/api/imei", "/api/settings"):
            check(curl(path, timeout=10).status == 200, f"{path} answers while the cap is reached")
        streams.pop().close()
        again = served_stream()  # once the closed client's handler notices
        check(again is not None, "a slot comes free when a client leaves")
        if again:
            streams.append(again)
    finally:
        for s in streams:
            s.close()


def main():
    global unit
    probes = Listener(PROBE_ADDRESSES, 443)
    maker = MakerServer()
    unit = Unit()
    try:
        run_cases([("raw first pass", raw_first_pass), ("chromium", chromium), ("kept status", kept_status),
                   ("cap", cap)])
    finally:
        unit.close()
        maker.close()
        probes.close()


if __name__ == "__main__":
    main()
