"""Several aiortc viewers at once on the local path: large data-channel messages from two viewers
stay apart, a viewer that asks again under its id connects, and a viewer that never answers its
offer is removed."""
import asyncio
import json
import socket
import time

import websockets

from aiortc_viewer import Viewer
from harness import LOCAL_ID, RC_PORT, World, check, recv_json, relay_url, wait_until

CONNECT_TIMEOUT = 30  # seconds a viewer has to connect after its offer
MEDIUM = 40000  # bytes: arrives in parts of SCTP packets, fits one RC datagram
LARGE = 200000  # bytes: handed over in parts, too large for one RC datagram (dropped there)


def record(viewer, n):
    return f"{viewer}-record-{n:04d}".encode()


class RcPort:
    """The link client's RC port: every datagram that arrives, collected off the event loop."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
        self.sock.bind(("127.0.0.1", RC_PORT))
        self.sock.settimeout(0.2)
        self.datagrams = []
        self.running = True

    def run(self):
        while self.running:
            try:
                self.datagrams.append(self.sock.recv(65536))
            except socket.timeout:
                pass

    async def __aenter__(self):
        self.reader = asyncio.get_running_loop().run_in_executor(None, self.run)
        return self

    async def __aexit__(self, *exc):
        self.running = False
        await self.reader
        self.sock.close()


def send_reliably(channel):
    """aiortc 1.4, on giving up an unreliable message, abandons only the parts that it has sent and
    then sends the rest; the streamer's SCTP stack takes a message's middle without its start as a
    protocol violation and aborts the association. A loaded machine makes aiortc give up often, so
    the viewers send their large messages reliably (the channel stays unreliable towards them)."""
    channel._RTCDataChannel__parameters.maxRetransmits = None


async def send_paced(channel, messages):
    """Sends the messages, keeping aiortc's queue short."""
    for n, message in enumerate(messages):
        channel.send(message)
        await wait_until(lambda: channel.bufferedAmount <= 2 * LARGE or channel.readyState != "open", 30,
                         f"aiortc's queue to drain after message {n}")
        if channel.readyState != "open":
            raise AssertionError(f"{channel.label} closed while message {n} was sent")
        await asyncio.sleep(0)


async def large_messages_at_once(a, b):
    """Both viewers send large joystick messages interleaved with records, at the same time."""
    rounds = 20
    plans = {}
    for viewer, fill in ((a, b"a"), (b, b"b")):
        plans[viewer.id] = [m for n in range(rounds)
                            for m in (fill * LARGE, fill * MEDIUM + bytes([n]), record(viewer.id, n))]
    plans[a.id] += [b"x" * 300000, record(a.id, rounds)]  # over the streamer's limit: dropped whole
    expected = {m for plan in plans.values() for m in plan if len(m) <= MEDIUM + 1}
    for viewer in (a, b):
        send_reliably(viewer.channels["joystick"])
    async with RcPort() as rc:
        await asyncio.gather(send_paced(a.channels["joystick"], plans[a.id]),
                             send_paced(b.channels["joystick"], plans[b.id]))
        try:
            await wait_until(lambda: expected <= set(rc.datagrams), 30, "every message at the RC port")
        except AssertionError:
            pass  # told below
        await asyncio.sleep(0.5)  # anything spliced would follow its parts
    # A message over the streamer's limit is dropped there; none may be spliced.
    missing = expected - set(rc.datagrams)
    foreign = [d for d in rc.datagrams if d not in expected]
    check(not foreign, f"{len(rc.datagrams)} datagrams at the RC port, each one viewer's message as it "
                       f"was sent ({len(foreign)} others, of sizes {sorted({len(d) for d in foreign})[:8]})")
    received = set(rc.datagrams)
    for viewer in (a, b):
        kinds = {len(m) > 100 for m in plans[viewer.id] if m in received}
        check(kinds == {True, False}, f"{viewer.id}'s records and medium messages come through "
                                      f"({len(missing)} of {len(expected)} lost in all)")


async def joystick_reaches_rc(viewers, what):
    async with RcPort() as rc:
        for viewer in viewers:
            viewer.channels["joystick"].send(f"{viewer.id}: {what}".encode())
        wanted = {f"{viewer.id}: {what}".encode() for viewer in viewers}
        await wait_until(lambda: wanted <= set(rc.datagrams), 10, "joystick messages " + what)


def drained_since_close(world, mark):
    """Whether, in the log from line mark on, a peer connection closed and the streamer's main
    queue (where the close removes its client) ran empty after that."""
    lines = world.log().splitlines()[mark:]
    closed = [i for i, line in enumerate(lines) if line.endswith("onStateChange -> 'closed'")]
    return bool(closed) and any(line.endswith("Queue size: 0") for line in lines[closed[0] + 1:])


async def request_again(world, ws, viewer):
    """The same viewer id asks again while its client is still held: the new one connects, and
    stays once the old connection's close has been handled."""
    mark = len(world.log().splitlines())
    again = Viewer(viewer.id)
    await again.connect(ws)
    await again.wait_channels(["joystick", "telemetry", "bitrate"])
    await wait_until(lambda: drained_since_close(world, mark), 30, "the old connection's close handled")
    await joystick_reaches_rc([again], "after the new request")
    check(True, "a viewer that asks again under its id is connected and stays")
    await viewer.close()
    return again


async def main():
    with World(restreamer=False) as world:
        await world.ready()
        async with websockets.connect(relay_url("GS" + LOCAL_ID, LOCAL_ID)) as ws:
            # A viewer that never answers its offer: its client waits for a while, then goes.
            await ws.send(json.dumps({"id": "silent", "type": "request"}))
            await recv_json(ws, 30, "offer")
            silent_since = time.monotonic()

            a, b = Viewer("viewer-a"), Viewer("viewer-b")
            for viewer in (a, b):
                await viewer.connect(ws)
                await viewer.wait_channels(["joystick", "telemetry", "bitrate"])
            await large_messages_at_once(a, b)
            a = await request_again(world, ws, a)

            line = "Client 'silent' not connected within 30 s of its offer, removed"
            await wait_until(lambda: line in world.log(), CONNECT_TIMEOUT + 30, "the unanswered client's removal")
            waited = time.monotonic() - silent_since
            check(waited >= CONNECT_TIMEOUT - 1, f"the viewer without an answer is removed after {waited:.0f} s")
            check(world.log().count(line) == 1, "once")
            await joystick_reaches_rc([a, b], "after the time to connect")
            check(True, "connected viewers stay")
            await ws.send(json.dumps({"id": "silent", "type": "answer", "sdp": "v=0"}))
            await wait_until(lambda: "client id 'silent' not found" in world.log(), 10, "the late answer refused")
            check(True, "a late answer finds no client")
            await a.close()
            await b.close()
        check(world.alive(), "the streamer is still running")


if __name__ == "__main__":
    asyncio.run(main())
