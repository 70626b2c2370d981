"""The streamer's world for system tests, all on loopback: a simulated board in a folder of its
own, the Opus samples, the RTP restreamer (ffmpeg) and vornapp-streamer itself."""
import asyncio
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from board_root import BoardRoot, skip  # noqa: E402
from waits import port_open, wait_for  # noqa: E402

BUILD = os.environ.get("VORNAPP_BUILD", "build")
SOURCE = os.environ.get("VORNAPP_SOURCE", ".")
LOCAL_ID = "A7"
WS_PORT = 8090  # vornapp::Defaults::ws_local_port
RC_PORT = 14580  # rc_override_proxy_port
TELEMETRY_PORT = 14560  # mavlink_proxy_port
RTP_PORT = 5004


async def wait_until(predicate, timeout, what):
    """wait_for without blocking the event loop (aiortc sends from it)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        await asyncio.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class World(BoardRoot):
    def __init__(self, settings=None, restreamer=True, camera_abr=True, extra_args=(), board=None):
        super().__init__("streamer-world")
        if board:  # facts of the board to change; None removes one
            self.edit("opt/vornapp/board.json", board)
        self.edit("opt/vornapp/settings.json", {
            "loggerSettings": {"level": 1},
            "cameraSettings": {"abr": camera_abr, "cameraType": 1},
            "localSettings": {"url": f"ws://127.0.0.1:{WS_PORT}/anything", "id": LOCAL_ID},
            "serverSettings": {"url": "ws://127.0.0.1:9/", "token": "T0KEN", "id": "UNIT-7",
                               "iceServers": [], "authIceServers": []},
        })
        if settings:
            self.edit("opt/vornapp/settings.json", settings)
        subprocess.run([f"{BUILD}/sim/streamer/streamer-opus-samples", self.root, "3"], check=True)
        self.sdp = self.path("tmp/vornapp/camera.sdp")
        if restreamer:
            self.start_restreamer()
        self.streamer = self.spawn([f"{BUILD}/streamer/vornapp-streamer", "-k", *extra_args], out="streamer.out",
                                   group=True)
        wait_for(lambda: port_open(WS_PORT), 10, "the local relay")

    async def ready(self, timeout=20):
        """Waits until the streamer's own local client is on the relay: a ping is answered."""
        import websockets
        deadline = time.monotonic() + timeout
        async with websockets.connect(relay_url("GS" + LOCAL_ID, LOCAL_ID)) as ws:
            while time.monotonic() < deadline:
                await ws.send(json.dumps({"id": "probe", "type": "ping"}))
                try:
                    if json.loads(await asyncio.wait_for(ws.recv(), 0.5)).get("id") == "probe":
                        return
                except asyncio.TimeoutError:
                    pass
        raise AssertionError("the streamer's local signalling client did not come up")

    def start_restreamer(self):
        self.restreamer = self.spawn([f"{SOURCE}/sim/streamer/restreamer", self.sdp, str(RTP_PORT)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, group=True)
        wait_for(lambda: os.path.exists(self.sdp), 10, "the SDP file")

    def alive(self):
        return self.streamer.poll() is None

    def log(self):
        try:
            with open(os.path.join(self.root, "var/log/vornapp/vornapp-streamer.log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""


def relay_url(name, partner):
    return f"ws://127.0.0.1:{WS_PORT}/connect?name={name}&partnerName={partner}"


async def recv_json(ws, timeout=20, type_=None):
    """The next JSON message (of the given "type", others skipped)."""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"no {type_ or 'message'} within {timeout} s")
        message = json.loads(await asyncio.wait_for(ws.recv(), left))
        if type_ is None or message.get("type") == type_:
            return message


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def check(condition, what):
    if not condition:
        raise AssertionError(what)
    print("ok:", what)


def run_chromium_viewer(world, viewer_id, timeout=150):
    """Runs the headless Chromium viewer on the local relay once the streamer's own client is on it
    (the viewer sends one request); its report as a dict. Skips the test when node,
    playwright-core or Chromium is missing."""
    if shutil.which("node") is None:
        skip("node is not installed")
    if not os.path.isdir(os.path.join(SOURCE, "tests/node/node_modules/playwright-core")):
        skip("playwright-core is not installed (scripts/setup)")
    asyncio.run(world.ready())
    run = subprocess.run(["node", os.path.join(os.path.dirname(__file__), "chromium_viewer.js"),
                          relay_url("GS" + LOCAL_ID, LOCAL_ID), viewer_id],
                         capture_output=True, text=True, timeout=timeout)
    sys.stderr.write(run.stderr[-3000:])
    if run.returncode == 77:
        skip(run.stdout.strip())
    check(run.returncode == 0, "the Chromium viewer ran")
    result = json.loads(run.stdout.strip().splitlines()[-1])
    print(result)
    return result
