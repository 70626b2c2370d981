"""The health check of the maker's server against a local fake on the ports it uses: 200, 404, a
redirect, refused, a server that never answers, HTTPS with and without certificate checks, a
server URL that does not parse, and the one header the check sends."""
import time

from harness import Unit, check, curl, run_cases
from maker_server import MakerServer


def health():
    r = curl("/api/healthCheck", timeout=30)
    check(r.status == 200, f"health check status {r.status}")
    return r.json()


def plain_http():
    maker = MakerServer()
    with Unit(server_url="http://maker.test:8443/ignored/path"):
        for mode, online in ((200, True), (404, False), (503, False), ("redirect", True)):
            maker.mode = mode
            got = health()
            check(got == {"error": "", "online": online, "server_host": "maker.test"}, f"{mode}: {got}")
        line, headers = maker.requests[0]
        check(line == "GET /api/pelmo/healthCheck HTTP/1.1", f"request line {line!r}")
        check(headers == [("Host", "maker.test")], f"the check sends Host alone: {headers}")
        check(maker.requests[-1][0] == "GET /api/pelmo/moved HTTP/1.1", "the redirect is followed")

        maker.mode = "hang"
        started = time.monotonic()
        got = health()
        waited = time.monotonic() - started
        check(got == {"error": "Timeout was reached", "online": False, "server_host": "maker.test"}, f"hang: {got}")
        check(waited >= 9, f"the check waits out its 10 s time-out: {waited:.1f} s")

        maker.close()
        got = health()
        check(got == {"error": "Couldn't connect to host", "online": False, "server_host": "maker.test"},
              f"refused: {got}")


def https():
    maker = MakerServer(tls=True)
    try:
        with Unit(server_url="https://maker.test"):
            got = health()
            check(got == {"error": "", "online": False, "server_host": "maker.test"},
                  f"an unknown certificate is a failed check, not an error: {got}")
        with Unit(server_url="https://maker.test", args=["--skip-validate"]):
            got = health()
            check(got == {"error": "", "online": True, "server_host": "maker.test"}, f"--skip-validate: {got}")
        check(len(maker.requests) == 1, f"only the unchecked connection sent its request: {len(maker.requests)}")
    finally:
        maker.close()


def unparsable_url():
    with Unit(server_url="maker.test without a scheme"):
        got = health()
        check(got == {"error": "Server URL does not parse: 'maker.test without a scheme'", "online": False,
                      "server_host": ""}, f"unparsable URL: {got}")


if __name__ == "__main__":
    run_cases([("plain HTTP", plain_http), ("HTTPS", https), ("unparsable URL", unparsable_url)])
