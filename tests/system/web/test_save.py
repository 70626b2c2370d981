"""Settings saves with curl: a table of bad bodies (each answered and leaving the store as it was;
bodies nested too deep among them), a save that answers the store as saved and leaves a missing
group as stored, concurrent saves of different groups with reads in between, which keep both, and
clients that trickle their bodies, which hold no worker for long."""
import json
import socket
import threading

from harness import Unit, check, curl, run_cases

unit = None


def full_body(**changes):
    """What the web client sends: every group it edits and the three values."""
    stored = unit.read_json("opt/vornapp/settings.json")
    body = {k: stored[k] for k in ("cameraSettings", "wifiSettings", "starlinkSettings", "externalModuleSettings",
                                   "loggerSettings", "crsfBaud", "crsfMode", "mavBaud")}
    for key, value in changes.items():
        if value is None:
            body.pop(key)
        elif isinstance(value, dict):
            body[key] = {**body[key], **value}
        else:
            body[key] = value
    return json.dumps(body)


def nested_body(depth):
    """A full body whose wifiSettings carry a member of nested arrays: depth levels in all."""
    arrays = depth - 2  # the body and the group
    return full_body(wifiSettings={"extra": "@"}).replace('"@"', "[" * arrays + "]" * arrays)


def stored_bytes():
    with open(unit.path("opt/vornapp/settings.json"), "rb") as f:
        return f.read()


def raw_request(header_lines, body):
    """A request whose body is cut short: the client stops sending after these bytes."""
    with socket.create_connection(("127.0.0.1", 8000), timeout=15) as s:
        s.sendall(("POST /api/saveSettings HTTP/1.1\r\nHost: unit\r\n" + header_lines + "\r\n").encode() + body)
        s.shutdown(socket.SHUT_WR)
        answer = b""
        while chunk := s.recv(4096):
            answer += chunk
    head, _, text = answer.partition(b"\r\n\r\n")
    return int(head.split()[1]), text


TOO_LARGE = b"Error 413: Request Entity Too Large\nRequest body too large"


def bad_bodies():
    plain = "text/plain"
    cases = [
        # what, curl arguments (data, headers), status, content type, body or error prefix
        ("no Content-Length", None, [], 400, plain, b"Invalid Content-Length"),
        ("Content-Length 0", "", [], 400, plain, b"Invalid Content-Length"),
        # civetweb answers these itself before any handler runs
        ("negative Content-Length", None, ["Content-Length: -5"], 411, "text/plain; charset=utf-8", None),
        ("non-numeric Content-Length", None, ["Content-Length: abc"], 411, "text/plain; charset=utf-8", None),
        ("Content-Length with junk after digits", "{}", ["Content-Length: 2abc"], 400, plain,
         b"Invalid Content-Length"),
        # civetweb's own error answers, which close the connection without reading the body
        ("body above the limit", "x" * 70000, [], 413, "text/plain; charset=utf-8", TOO_LARGE),
        ("announced size above 2^64", None, ["Content-Length: 99999999999999999999999"], 413,
         "text/plain; charset=utf-8", TOO_LARGE),
        ("empty text", "\0", [], 400, "application/json", "empty save settings body"),
        ("not JSON", "settings please", [], 400, "application/json", "[json.exception.parse_error.101]"),
        ("an array", "[1, 2]", [], 400, "application/json", "[json.exception.type_error.306]"),
        ("crsfMode a number", full_body(crsfMode=1), [], 400, "application/json",
         "[json.exception.type_error.302] type must be string, but is number"),
        ("a group member of the wrong type", full_body(wifiSettings={"channel": "six"}), [], 400,
         "application/json", "[json.exception.type_error.302] type must be number, but is string"),
        ("mavBaud missing", full_body(mavBaud=None), [], 400, "application/json",
         "[json.exception.type_error.302] type must be number, but is null"),
        ("a baud rate that would wrap", full_body(crsfBaud=-1), [], 400, "application/json",
         "crsfBaud out of range"),
        ("a body 33 levels deep", nested_body(33), [], 400, "application/json", "body nested deeper than 32 levels"),
        ("a member nested 1000 deep", nested_body(1000), [], 400, "application/json",
         "body nested deeper than 32 levels"),
    ]
    before = stored_bytes()
    for what, data, headers, status, ctype, expected in cases:
        r = curl("/api/saveSettings", method="POST", data=data, headers=headers, timeout=15)
        check(r.status == status, f"{what}: status {r.status}, wanted {status}: {r.body[:200]!r}")
        check(r.header("Content-Type") == ctype, f"{what}: type {r.header('Content-Type')}")
        if isinstance(expected, bytes):
            check(r.body == expected, f"{what}: body {r.body!r}")
        elif expected is not None:
            error = r.json().get("error", "")
            check(set(r.json()) == {"error"} and error.startswith(expected), f"{what}: error {error!r}")
        check(stored_bytes() == before, f"{what}: the store changed")
    status, text = raw_request("Content-Length: 100\r\n", b'{"crsfBaud": 1')
    check((status, text) == (400, b"Failed to read full request body"), f"a short body: {status} {text!r}")
    check(stored_bytes() == before, "a short body: the store changed")
    check(unit.try_version(), "the server answers after the bad bodies")


def good_save():
    r = curl("/api/saveSettings", method="POST",
             data=full_body(wifiSettings=None, cameraSettings={"fps": 25.9}, crsfBaud=True, mavBaud=57600,
                            starlinkSettings={"address": "127.0.0.1:9300"}))
    stored = unit.read_json("opt/vornapp/settings.json")
    check(r.status == 200 and r.json() == {**stored, "error": ""}, f"save answers the store as saved: {r.body[:300]!r}")
    check(stored["cameraSettings"]["fps"] == 25 and stored["crsfBaud"] == 1 and stored["mavBaud"] == 57600,
          f"the values saved: {stored}")
    check(stored["wifiSettings"]["ssid"].startswith("VORNAPP-"), f"the missing group stays: {stored['wifiSettings']}")
    check(curl("/api/settings").json() == {**stored, "error": ""}, "a read gives what was saved")
    r = curl("/api/saveSettings", method="POST", data=nested_body(32))
    check(r.status == 200, f"a body 32 levels deep is taken: {r.status} {r.body[:200]!r}")


def concurrent_saves():
    rounds = 15
    errors = []

    def saves(make, saved):
        for i in range(1, rounds + 1):
            r = curl("/api/saveSettings", method="POST", data=make(i))
            if r.status != 200 or not saved(r.json(), i):  # each answer shows its own change
                errors.append(r.body)

    def reads():
        for _ in range(rounds):
            r = curl("/api/settings")
            if r.status != 200 or "wifiSettings" not in r.json():
                errors.append(r.body)

    wifi = (lambda i: full_body(wifiSettings={"channel": i}, starlinkSettings=None),
            lambda a, i: a["wifiSettings"]["channel"] == i)
    starlink = (lambda i: full_body(starlinkSettings={"address": f"127.0.0.1:{9000 + i}"}, wifiSettings=None),
                lambda a, i: a["starlinkSettings"]["address"] == f"127.0.0.1:{9000 + i}")
    threads = [threading.Thread(target=saves, args=wifi), threading.Thread(target=saves, args=starlink),
               threading.Thread(target=reads)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check(not errors, f"concurrent requests failed: {errors[:3]}")
    stored = unit.read_json("opt/vornapp/settings.json")
    check(stored["wifiSettings"]["channel"] == rounds and
          stored["starlinkSettings"]["address"] == f"127.0.0.1:{9000 + rounds}",
          f"both groups' last saves kept: {stored['wifiSettings']} {stored['starlinkSettings']}")


def trickling_bodies():
    """More clients than workers announce a 60 KB body, to the save and to a route that takes no
    body, and send a byte every 2 s: each is dropped once its body's time is up, and the other
    routes answer again."""
    clients = []
    for i in range(20):
        s = socket.create_connection(("127.0.0.1", 8000), timeout=90)
        path = "/api/saveSettings" if i % 2 else "/api/version"
        s.sendall(f"POST {path} HTTP/1.1\r\nHost: unit\r\nContent-Length: 60000\r\n\r\n{{".encode())
        clients.append(s)
    stop = threading.Event()

    def trickle():
        while not stop.wait(2):
            for s in clients:
                try:
                    s.send(b" ")
                except OSError:
                    pass  # dropped

    sender = threading.Thread(target=trickle)
    sender.start()
    try:
        r = curl("/api/version", timeout=90)
        check(r.status == 200, f"a route answers beside the trickling clients: {r.status}")
        answers = []
        for s in clients:
            answer = b""
            try:
                while chunk := s.recv(4096):
                    answer += chunk
            except ConnectionResetError:
                pass  # closed with the rest of the body unread
            answers.append(answer.split(b"\r\n", 1)[0])
        check(all(a in (b"HTTP/1.1 408 Request Time-out", b"") for a in answers) and any(answers),
              f"the trickling clients are answered 408 and dropped: {set(answers)}")
    finally:
        stop.set()
        sender.join()
        for s in clients:
            s.close()
    check(unit.try_version(), "the server answers after the trickling clients")


def main():
    global unit
    unit = Unit()
    try:
        run_cases([("bad bodies", bad_bodies), ("good save", good_save), ("concurrent saves", concurrent_saves),
                   ("trickling bodies", trickling_bodies)])
    finally:
        unit.close()


if __name__ == "__main__":
    main()
