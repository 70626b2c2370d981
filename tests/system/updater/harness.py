"""The updater's world for system tests: a simulated board under a fresh root, the test's own
update server on 127.0.0.1:80 (Python's http.server, scripted per case and recording every
request), and vornapp-updater run as a process. Meant to run in network and mount namespaces of
its own (tests/system/in-netns with unshare -m)."""
import gzip
import hashlib
import io
import json
import os
import sys
import tarfile
import time

from update_server import Reply, UpdateServer

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from board_root import BoardRoot, fail, skip  # noqa: E402,F401 - the tests' too

BUILD = os.environ["VORNAPP_BUILD"]
UPDATER = os.path.join(BUILD, "updater", "vornapp-updater")
IMEI = "356938035643809"  # the simulated modem's
PASSWORD = "81726354"  # the unit's own, in its constants file
TOKEN = "tok-6f1c2e9a57"  # the server's access token
SIGNAL_TOKEN = "sig-0d4b7c31e8"  # a secret inside the settings the server provisions
ICE_PASSWORD = "ice-pw-93a1f0"
# Secrets under member names that only contain a secret word, at several depths.
NAMED_SECRETS = {"refreshToken": "rt-5e71a0c2", "apiKey": "ak-08d3f6b1", "wifiPassword": "wp-c4a9e27d",
                 "clientSecret": "cs-71b0e5f3", "PASSCODE": "pc-2f8e61d9"}
API = "/api/bt"


def check(condition, message):
    if not condition:
        fail(message)


def session_routes(version=None, login=None, settings=None, config=None):
    """A session that goes well and forces nothing, unless told otherwise."""
    return {
        f"POST {API}/login": login or [Reply(body={"accessToken": TOKEN})],
        f"GET {API}/login": settings or [Reply(body={
            "token": SIGNAL_TOKEN, "id": "UNIT-9",
            "authIceServers": [{"url": "turn:127.0.0.1:3478", "username": "u", "password": ICE_PASSWORD}],
            "refreshToken": NAMED_SECRETS["refreshToken"], "apiKey": NAMED_SECRETS["apiKey"],
            "wifi": {"wifiPassword": NAMED_SECRETS["wifiPassword"]},
            "oauth": [{"clientSecret": NAMED_SECRETS["clientSecret"], "PASSCODE": NAMED_SECRETS["PASSCODE"]}]})],
        f"POST {API}/version": version or [Reply(body={"firmwareVersion": 67840, "forcedUpdate": False,
                                                        "url": ""})],
        f"GET {API}/config": config or [Reply(body={"iceServers": ["stun:127.0.0.1:3478"]})],
        f"POST {API}/status": [Reply(body="")],
    }


class Link:
    """A symbolic link member of a package, pointing at target."""

    def __init__(self, target):
        self.target = target


def tar_gz(members, garbage=b""):
    """A gzip'd tar of {name: content or Link}; garbage in place of the end of the archive makes tar
    fail once it has extracted the members."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, content in members.items():
            info = tarfile.TarInfo(name)
            info.mtime, info.mode = int(time.time()), 0o644
            if isinstance(content, Link):
                info.type, info.linkname, info.mode = tarfile.SYMTYPE, content.target, 0o777
                tar.addfile(info)
            else:
                info.size = len(content)
                tar.addfile(info, io.BytesIO(content))
        end = tar.offset
    data = raw.getvalue()[:end] + garbage if garbage else raw.getvalue()
    return gzip.compress(data, mtime=0)


def md5(data):
    return hashlib.md5(data).hexdigest()


def package_routes(package, sidecar=None, prefix="/pkg/update.tar.gz", **trickle):
    """The package and its digest sidecar, under prefix (any path starting with it)."""
    return {f"GET {prefix}*.md5": [Reply(body=md5(package) if sidecar is None else sidecar)],
            f"GET {prefix}*": [Reply(body=package, **trickle)]}


class Record:
    """The external-module record (64 bytes) as the updater leaves it."""

    def __init__(self, data):
        self.source, self.state = data[6], data[7]
        self.state_str = data[16:37].split(b"\0")[0].decode()
        self.status_str = data[37:58].split(b"\0")[0].decode()

    def key(self):
        return (self.source, self.state, self.state_str, self.status_str)

    def __repr__(self):
        return f"<source {self.source} state {self.state} {self.state_str!r} {self.status_str!r}>"


class World(BoardRoot):
    """A simulated board under <scratch>/<root_name>; the rest of the scratch folder is outside the
    root, the place for files that the updater must leave alone."""

    def __init__(self, routes=None, board=None, root_name="root"):
        # The server URL's port and path do not enter the default update URL.
        super().__init__("updater", "--server-url", "http://127.0.0.1:8443/portal", inside=root_name)
        self.edit("/opt/vornapp/constants.json", {"updatePassword": PASSWORD})
        self.edit("/opt/vornapp/board.json", board or {})
        self.server = UpdateServer(routes if routes is not None else session_routes())
        self.log_path = self.path("/var/log/vornapp/vornapp-updater.log")
        self.outputs = []
        self.seen = []  # (time, Record): each change of the record seen while the updater ran
        self.runs = 0

    def write(self, unit_path, content, mode=0o644):
        os.makedirs(os.path.dirname(self.path(unit_path)), exist_ok=True)
        with open(self.path(unit_path), "wb" if isinstance(content, bytes) else "w") as f:
            f.write(content)
        os.chmod(self.path(unit_path), mode)

    def record(self):
        return Record(self.read("/tmp/vornapp/external_module", "rb"))

    def settings(self):
        return json.loads(self.read("/opt/vornapp/settings.json"))

    def journal(self):
        return [line.split(" ", 1)[1] for line in self.read("/var/log/vornapp/services.journal").splitlines()]

    def log(self):
        return self.read("/var/log/vornapp/vornapp-updater.log") if os.path.exists(self.log_path) else ""

    def run(self, *args, timeout=120):
        """Runs the updater to its end, watching the record meanwhile; gives its exit value."""
        self.runs += 1
        out = f"/updater-{self.runs}.out"
        proc = self.spawn([UPDATER, "-v", *args], out=out)
        deadline = time.monotonic() + timeout
        while proc.poll() is None:
            if time.monotonic() > deadline:
                proc.kill()
                fail(f"the updater did not end within {timeout} s:\n{self.log()[-3000:]}")
            try:
                seen = self.record()
                if not self.seen or self.seen[-1][1].key() != seen.key():
                    self.seen.append((time.monotonic(), seen))
            except (OSError, IndexError):
                pass
            time.sleep(0.02)
        self.outputs.append(self.read(out))
        return proc.returncode

    def statuses(self):
        """The status lines in the order they were seen."""
        lines = []
        for _, seen in self.seen:
            if not lines or lines[-1] != seen.status_str:
                lines.append(seen.status_str)
        return lines

    def expect_no_secrets(self):
        """Neither the token, nor the password, nor a secret of the provisioned settings is logged;
        the token and the password are not in the settings store either."""
        texts = [self.log()] + self.outputs
        for secret in (TOKEN, SIGNAL_TOKEN, ICE_PASSWORD, PASSWORD, *NAMED_SECRETS.values()):
            for text in texts:
                check(secret not in text, f"{secret} is in a log:\n{text[-3000:]}")
        check("Authorization" not in "".join(texts), "the Authorization header is logged")
        store = self.read("/opt/vornapp/settings.json")
        check(TOKEN not in store and PASSWORD not in store, f"a secret is in the settings store:\n{store}")

    def close(self, failed=None):
        self.server.http.shutdown()
        self.server.http.server_close()
        super().close(failed)


def request_json(request):
    return json.loads(request[4])
