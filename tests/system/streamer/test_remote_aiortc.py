"""Remote path: a signalling server of the test's own that passes the unit's messages to a viewer
and back, ICE servers from the settings (coturn on loopback), and the bitrate record with the
camera's adaptive-bitrate switch off."""
import asyncio
import json
import os

import websockets

from aiortc_viewer import Viewer
from harness import World, check, read_bytes, wait_until
from turn_server import PORT as TURN_PORT, TurnServer

SIGNAL_PORT = 9000
TOKEN = "T0KEN-secret"


class SignallingServer:
    """Pairs the unit (path /connect?token=...) with one viewer (path /viewer)."""

    def __init__(self):
        self.unit = None
        self.unit_path = None
        self.viewer_queue = asyncio.Queue()
        self.unit_ready = asyncio.Event()

    async def handler(self, ws, path):
        if path.startswith("/connect?"):
            self.unit, self.unit_path = ws, path
            self.unit_ready.set()
            async for message in ws:
                await self.viewer_queue.put(message)
        else:
            await ws.wait_closed()


class ViewerLink:
    """The viewer's side: messages to the unit, and the unit's messages from the server's queue."""

    def __init__(self, server):
        self.server = server

    async def send(self, text):
        await self.server.unit.send(text)

    async def recv(self):
        return await self.server.viewer_queue.get()


async def main():
    server = SignallingServer()
    with TurnServer("unit", "pass", "test", "--min-port=49200", "--max-port=49300"):
        async with websockets.serve(server.handler, "127.0.0.1", SIGNAL_PORT):
            settings = {"serverSettings": {
                "url": f"ws://127.0.0.1:{SIGNAL_PORT}/some/path?ignored=1", "token": TOKEN, "id": "UNIT-7",
                "iceServers": [f"stun:127.0.0.1:{TURN_PORT}"],
                "authIceServers": [{"url": f"turn:127.0.0.1:{TURN_PORT}", "username": "unit", "password": "pass"}]}}
            with World(settings=settings, camera_abr=False) as world:
                await asyncio.wait_for(server.unit_ready.wait(), 20)
                check(server.unit_path == f"/connect?token={TOKEN}", f"the unit connects with its token ({server.unit_path})")
                viewer = Viewer("remote-viewer")
                await viewer.connect(ViewerLink(server), timeout=40)
                check("typ relay" in viewer.offer, "the offer has a relay candidate from the configured TURN server")
                await viewer.frames("video", 60)
                check(True, "60 decoded video frames over the remote path")
                inbound = await viewer.inbound()
                check(inbound.get("video", (0, 0))[0] == 42, "video SSRC 42")
                await viewer.frames("audio", 10)
                check((await viewer.inbound()).get("audio", (0, 0))[0] == 2, "audio SSRC 2")
                await viewer.wait_channels(["joystick", "telemetry", "bitrate"])

                viewer.channels["bitrate"].send(json.dumps({"available": 2000.7, "incoming": 1800}))
                path = os.path.join(world.root, "tmp/vornapp/abr.lock")

                await wait_until(lambda: read_bytes(path) == bytes.fromhex("00d007000008070000"), 10,
                                 "the bitrate record with byte 0 off")
                check(True, "the record follows the camera's switch (off)")
                await viewer.close()
                await wait_until(lambda: "Stream stopped" in world.log(), 30, "the stream to stop without its viewer")
                check(world.alive(), "the streamer is still running")
                check(TOKEN not in world.log(), "the token is not in the log")


if __name__ == "__main__":
    asyncio.run(main())
