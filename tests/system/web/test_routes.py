"""reroveri's routes with curl: one table of routes (method, status, members), one answer's exact
bytes and header order, request headers in the connection information (invalid UTF-8 among
them), the interface list against `ip -j addr`, the online check and the status task when the
name server never answers, and the empty local id."""
import json
import re
import socket
import subprocess
import time

from harness import IMEI, PROBE_ADDRESSES, Listener, SilentNameServer, Unit, check, curl, run_cases

unit = None
probes = None


def route_table():
    stored = unit.read_json("opt/vornapp/settings.json")
    is_list_of_strings = lambda v: isinstance(v, list) and all(isinstance(s, str) for s in v)
    cases = [
        # method, path, status, check of the JSON answer
        ("GET", "/api/imei", 200, lambda a: a == {"imei": str(IMEI)}),
        ("PUT", "/api/version", 200, lambda a: a == {"version": "1.9.0"}),
        ("POST", "/api/settings", 200, lambda a: a == {**stored, "error": ""}),
        ("DELETE", "/api/csiFrameFormats", 200,
         lambda a: set(a) == {"frameFormats"} and a["frameFormats"] and "fps" not in a["frameFormats"][0]["frameSizes"][0]),
        ("GET", "/api/usbFrameFormats", 200,
         lambda a: set(a) == {"frameFormats"} and a["frameFormats"][0]["frameSizes"][0]["fps"]),
        ("GET", "/api/networkInterfaces", 200, lambda a: {"name": "lo", "ip": "127.0.0.1", "netmask": "255.0.0.0",
                                                          "cidr": 8, "status": "UP"} in a["interfaces"]),
        ("GET", "/api/isOnline", 200, lambda a: a == {"error": "", "online": True}),
        ("OPTIONS", "/api/streamInfo", 200, lambda a: a == {"error": "", "streamUrl": stored["camUrl"]}),
        ("PATCH", "/api/localId", 200, lambda a: a == {"error": "", "name": "GSUNIT", "partnerName": "UNIT"}),
        ("GET", "/api/connectionInfo", 200,
         lambda a: a["mavlinkLocalPort"] == 14570 and a["wsLocalPort"] == 8090 and a["remoteAddr"] == "127.0.0.1"
         and a["error"] == "" and a["headers"]["Host"] == "127.0.0.1:8000"),
        ("GET", "/api/tools/mstool/backup", 200, lambda a: a["error"] == 0 and is_list_of_strings(a["echo"])),
        ("GET", "/api/tools/mstool/original", 200, lambda a: a["error"] == 0 and is_list_of_strings(a["echo"])),
        ("GET", "/api/tools/mstool/restore", 200, lambda a: a["error"] == 0),
        ("GET", "/api/tools/mstool/flash", 400, lambda a: a["error"] == 1 and a["echo"]),  # no image to flash
        ("POST", "/api/tools/starlink/status", 400,
         lambda a: a["error"] == 14 and a["echo"][0].startswith("UNAVAILABLE")),  # no terminal here
    ]
    for method, path, status, fn in cases:
        r = curl(path, method=method)
        check(r.status == status, f"{method} {path}: status {r.status}, wanted {status}")
        check(r.header("Content-Type") == "application/json", f"{method} {path}: type {r.header('Content-Type')}")
        check(r.header("Access-Control-Allow-Origin") == "*", f"{method} {path}: no CORS header")
        try:
            answer = r.json()
        except ValueError:
            check(False, f"{method} {path}: not JSON: {r.body[:200]!r}")
            continue
        check(fn(answer), f"{method} {path}: answer {json.dumps(answer)[:400]}")
    check(curl("/api/nothing").status == 404, "an unknown path is not found")


def exact_bytes():
    """The status line, our three headers in order, civetweb's own two, then the body."""
    out = subprocess.run(["curl", "-s", "-i", "http://127.0.0.1:8000/api/version"], stdout=subprocess.PIPE,
                         check=True).stdout
    masked = re.sub(rb"Date: [^\r]*\r\n", b"Date: *\r\n", out)
    expected = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
                b"Content-Length: 22\r\nDate: *\r\nConnection: close\r\n\r\n{\n\"version\": \"1.9.0\"\n}")
    check(masked == expected, f"the version answer's bytes: {masked!r}")


def request_headers():
    r = curl("/api/connectionInfo", headers=["X-Bad: caf\xe9\xff".encode("latin-1").decode("utf-8", "surrogateescape"),
                                               "X-Twice: first", "X-Twice: second", "X-Plain: a b;c=\"d\""])
    check(r.status == 200, f"connection info with a bad header: {r.status}")
    headers = r.json()["headers"]
    check(headers.get("X-Bad") == "caf\ufffd\ufffd", f"invalid UTF-8 replaced: {headers.get('X-Bad')!r}")
    check(headers.get("X-Twice") == "second", f"the later header of one name: {headers.get('X-Twice')!r}")
    check(headers.get("X-Plain") == "a b;c=\"d\"", f"a value unchanged: {headers.get('X-Plain')!r}")
    check(unit.try_version() and unit.proc.poll() is None, "the server is up after the bad header")


def interfaces():
    """Every IPv4 address of `ip -j addr`, with its label, prefix and state, and nothing else."""
    for cmd in (["ip", "link", "add", "web0", "type", "veth", "peer", "name", "web1"],
                ["ip", "addr", "add", "10.77.0.5/24", "dev", "web0"],
                ["ip", "addr", "add", "10.77.1.9/28", "dev", "web0", "label", "web0:1"],
                ["ip", "link", "set", "web0", "up"], ["ip", "addr", "add", "10.78.0.1/16", "dev", "web1"]):
        subprocess.run(cmd, check=True)
    expected = []
    for link in json.loads(subprocess.run(["ip", "-j", "addr"], stdout=subprocess.PIPE, check=True).stdout):
        for a in link.get("addr_info", []):
            if a["family"] != "inet":
                continue
            prefix = a["prefixlen"]
            mask = (0xFFFFFFFF << (32 - prefix)) & 0xFFFFFFFF
            expected.append({"name": a.get("label", link["ifname"]), "ip": a["local"], "cidr": prefix,
                             "netmask": ".".join(str(mask >> s & 255) for s in (24, 16, 8, 0)),
                             "status": "UP" if "UP" in link["flags"] else "DOWN"})
    got = curl("/api/networkInterfaces").json()
    check(got == {"interfaces": expected}, f"interfaces {got} against ip: {expected}")


def first_online_event(timeout):
    """The data of the first "online" event of a new event-stream client, or None."""
    with socket.create_connection(("127.0.0.1", 8000), timeout=timeout) as s:
        s.sendall(b"GET /api/events HTTP/1.1\r\nHost: unit\r\n\r\n")
        data, deadline = b"", time.monotonic() + timeout
        while b"event: online\r\ndata: " not in data or not data.endswith(b"\r\n\r\n"):
            if time.monotonic() > deadline or not (chunk := s.recv(4096)):
                return None
            data += chunk
    return json.loads(data.split(b"event: online\r\ndata: ", 1)[1].split(b"\r\n", 1)[0])


def silent_name_server():
    """Probe hosts led by a name that the name server never answers: the online check and the
    status task end at the probe's time-out, not the resolver's (generous bounds here, 60 s
    against the resolver's 150 s)."""
    unit.stop()
    dns = SilentNameServer()
    try:
        with Unit(board={"probeHosts": ["unanswered.test", "google.com"]}):
            r = curl("/api/isOnline", timeout=60)
            check(r.status == 200 and r.json() == {"error": "", "online": True},
                  f"a reachable host beside the unanswered name: {r.status} {r.body!r}")
            check(dns.asked(), "the name server was asked")
        with Unit(board={"probeHosts": ["unanswered.test"]}):
            r = curl("/api/isOnline", timeout=60)
            check(r.status == 200 and r.json() == {"error": "", "online": False}, f"only the name: {r.body!r}")
            status = first_online_event(60)
            check(status is not None and status["ping"] is False, f"the status task's pass: {status}")
    finally:
        dns.close()


def empty_local_id():
    unit.stop()
    probes.close()
    with Unit(settings={"localSettings": {"id": ""}}) as other:
        r = curl("/api/localId")
        check(r.status == 400, f"empty id: status {r.status}")
        check(r.json() == {"error": "Local id 'name' or 'partnerName' is empty", "name": "GS", "partnerName": ""},
              f"empty id: {r.body!r}")
        check(curl("/api/isOnline").json() == {"error": "", "online": False}, "no probe host listens: offline")
        check(other.stop() == 0, "SIGTERM ends the server with 0")


def main():
    global unit, probes
    probes = Listener(PROBE_ADDRESSES, 443)
    unit = Unit()
    try:
        run_cases([("routes", route_table), ("exact bytes", exact_bytes), ("request headers", request_headers),
                   ("interfaces", interfaces), ("silent name server", silent_name_server),
                   ("empty local id", empty_local_id)])
    finally:
        unit.close()
        probes.close()


if __name__ == "__main__":
    main()
