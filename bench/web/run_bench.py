#!/usr/bin/env python3
"""Requests per second of reroveri's version and settings routes beside a bare civetweb handler
(same options, same answer bytes), measured with wrk in one run; then the same with 8 event-stream
clients held open on each server. Everything on loopback in a network namespace of its own.

usage: run_bench.py [SECONDS]     (run through tests/system/in-netns; `--target bench-web` does)
"""
import os
import re
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ.get("VORNAPP_SOURCE", ".")
sys.path.insert(0, os.path.join(SOURCE, "tests/system/web"))
from harness import BUILD, Unit, curl, port_open, wait_for  # noqa: E402

SECONDS = int(sys.argv[1]) if len(sys.argv) > 1 else 8
BARE_PORT = 8001
STREAMS = 8
ROUTES = ["/api/version", "/api/settings"]


def wrk(port, path):
    out = subprocess.run(["wrk", "-t2", "-c16", f"-d{SECONDS}s", f"http://127.0.0.1:{port}{path}"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    errors = re.search(r"Socket errors: (.*)", out)
    return rate, (int(bad.group(1)) if bad else 0), (errors.group(1) if errors else "")


def hold_streams(port):
    streams = [subprocess.Popen(["curl", "-s", "-N", f"http://127.0.0.1:{port}/api/events"], stdout=subprocess.PIPE)
               for _ in range(STREAMS)]
    for s in streams:
        if not s.stdout.read(16).startswith(b"event: heartbeat"):
            raise SystemExit(f"an event stream on port {port} was not served")
    return streams


def measure(title):
    print(f"\n{title}")
    print(f"{'route':<16}{'reroveri req/s':>16}{'bare civetweb req/s':>22}{'ratio':>8}   notes")
    for path in ROUTES:
        ours, ours_bad, ours_err = wrk(8000, path)
        bare, bare_bad, bare_err = wrk(BARE_PORT, path)
        notes = "; ".join(n for n in (ours_bad and f"reroveri non-2xx {ours_bad}", ours_err and f"reroveri {ours_err}",
                                      bare_bad and f"bare non-2xx {bare_bad}", bare_err and f"bare {bare_err}") if n)
        print(f"{path:<16}{ours:>16.0f}{bare:>22.0f}{ours / bare:>8.2f}   {notes}")


def main():
    # Nothing outside answers: the maker's server and the probe hosts are loopback ports no one
    # listens on, so the status task of the stream case costs refused connections only.
    unit = Unit(server_url="http://127.0.0.1", board={"probeHosts": ["127.0.0.1:9"]})
    tmp = tempfile.mkdtemp(prefix="web-bench-")
    bare = None
    streams = []
    try:
        files = []
        for path in ROUTES:
            body = curl(path).body
            files.append(os.path.join(tmp, path.rsplit("/", 1)[1]))
            with open(files[-1], "wb") as f:
                f.write(body)
        bare = subprocess.Popen([f"{BUILD}/bench/web/web_bench_bare", str(BARE_PORT), *files], stdout=subprocess.PIPE)
        wait_for(lambda: port_open(BARE_PORT), 10, "the bare server")
        for path, file in zip(ROUTES, files):
            ours = subprocess.run(["curl", "-s", "-i", f"http://127.0.0.1:8000{path}"], stdout=subprocess.PIPE).stdout
            theirs = subprocess.run(["curl", "-s", "-i", f"http://127.0.0.1:{BARE_PORT}{path}"],
                                    stdout=subprocess.PIPE).stdout
            strip = lambda b: re.sub(rb"Date: [^\r]*\r\n", b"", b)
            if strip(ours) != strip(theirs):
                raise SystemExit(f"{path}: the two servers do not answer the same bytes")
        print(f"wrk -t2 -c16 -d{SECONDS}s per figure; both servers: 16 workers, queue 8, the same answer bytes")
        measure("idle servers")
        streams = hold_streams(8000) + hold_streams(BARE_PORT)
        measure(f"{STREAMS} event-stream clients held open on each server")
    finally:
        for s in streams:
            s.kill()
            s.wait()
        if bare:
            bare.terminate()
            bare.wait()
        unit.close()


if __name__ == "__main__":
    main()
