"""The local relay's registry rules and the signalling messages, through real WebSockets. Nothing
is sent to a name before the relay delivers to it (a probe has come through), and a message that
must not arrive is followed, once the relay has dealt with it, by a mark to the same receiver,
which must then be the first thing that arrives there."""
import asyncio
import json
import time

import websockets

from harness import LOCAL_ID, WS_PORT, World, check, relay_url, wait_until

SIGNAL_PORT = 9000
GS = "GS" + LOCAL_ID  # the ground station's name: the streamer's own client answers to it


def url(path):
    return f"ws://127.0.0.1:{WS_PORT}{path}"


async def receive(ws, timeout=10):
    return await asyncio.wait_for(ws.recv(), timeout)


async def registered(receiver, name, timeout=20):
    """Waits until the relay delivers messages for name to receiver: a probe connection sends to
    name until a probe arrives, then an end mark, up to which the receiver reads."""
    async with websockets.connect(relay_url("PROBE-" + name, name)) as probe:
        deadline = time.monotonic() + timeout
        while True:
            await probe.send("probe")
            try:
                got = await asyncio.wait_for(receiver.recv(), 0.2)
                break
            except asyncio.TimeoutError:
                if time.monotonic() > deadline:
                    raise AssertionError(f"the relay does not deliver to {name}")
        await probe.send("probe end")
        while got != "probe end":
            if got != "probe":
                raise AssertionError(f"{name} got {got!r} among the probes")
            got = await receive(receiver)


async def mark_first(receiver, name):
    """Sends a mark to name: whether it is the first thing receiver gets."""
    async with websockets.connect(relay_url("MARK-" + name, name)) as marker:
        await marker.send("mark")
        return await receive(receiver) == "mark"


async def left_over(ws):
    """Closes ws: what it had received before the close."""
    await ws.close()
    got = []
    try:
        while True:
            got.append(await receive(ws))
    except websockets.exceptions.ConnectionClosed:
        return got


def relay_lines(world, text):
    return sum(1 for line in world.log().splitlines() if line.endswith(text))


def dropped(world, sender_path):
    """Whether the relay has logged that it dropped the last message from sender_path."""
    lines = world.log().splitlines()
    at = [i for i, line in enumerate(lines) if line.endswith("Message: " + sender_path)]
    return bool(at) and any("Websocket arg 'partnerName' not found" in line for line in lines[at[-1] + 1:])


def open_on_relay(world, path):
    """How many connections of the path the relay holds open, from its log."""
    return relay_lines(world, "Open: " + path) - relay_lines(world, "Close: " + path)


async def relay_rules(world):
    # (connect as, message from whom, what arrives where) for the path grammar.
    async with websockets.connect(relay_url("B1", "GSB1")) as b1, \
            websockets.connect(relay_url("GSB1", "B1")) as gs:
        await registered(gs, "GSB1")
        await b1.send("text from B1")
        check(await receive(gs) == "text from B1", "a text message reaches the partner unchanged")
        await registered(b1, "B1")
        await gs.send(b"\x00\x01binary")
        check(await receive(b1) == b"\x00\x01binary", "a binary message reaches the partner as binary")

    table = [
        # (path of the receiver, its name, path of the sender, delivered)
        ("/connect?name=B&x=1&partnerName=S", "B&x=1", "/connect?name=S&partnerName=B&x=1", True),
        ("/connect?name=R2&partnerName=S2", "R2", "/connect?partnerName=R2&name=S2", False),  # sender unparsed
        ("/connect?name=R3&partnerName=S3", "R3", "/connect?name=S3", False),
        ("/connect?name=R4&partnerName=S4", "R4", "/connect?name=S4&partnerName=", False),
    ]
    for receiver_path, name, sender_path, delivered in table:
        async with websockets.connect(url(receiver_path)) as receiver, websockets.connect(url(sender_path)) as sender:
            await registered(receiver, name)
            await sender.send("hello")
            if delivered:
                got = await receive(receiver) == "hello"
            else:
                await wait_until(lambda: dropped(world, sender_path), 20, f"the relay to drop {sender_path}'s message")
                got = not await mark_first(receiver, name)
            check(got == delivered, f"{sender_path} -> {receiver_path}: {'delivered' if delivered else 'not delivered'}")

    # The latest connection of a name wins; when the earlier one closes, the name stays with the
    # latest.
    dup = relay_url("DUP", "P")
    first = await websockets.connect(dup)
    await registered(first, "DUP")
    async with websockets.connect(dup) as second, websockets.connect(relay_url("P", "DUP")) as p:
        await registered(second, "DUP")  # probes before that went to the earlier one
        await p.send("to DUP")
        check(await receive(second) == "to DUP", "the latest connection of a name gets its messages")
        stray = await left_over(first)
        check(set(stray) <= {"probe"}, f"the earlier one gets nothing ({stray})")
        await wait_until(lambda: open_on_relay(world, "/connect?name=DUP&partnerName=P") == 1, 20,
                         "the relay to close the earlier one")
        await p.send("after close")
        check(await receive(second) == "after close",
              "after the earlier one closed, the latest still gets the name's messages")


def pong(text, id_):
    try:
        return json.loads(text).get("id") == id_
    except (ValueError, AttributeError):
        return False


async def signalling():
    async with websockets.connect(relay_url(GS, LOCAL_ID)) as ws:
        await registered(ws, GS)
        ping = '{ "type": "ping",  "id": "v1", "b": [1, 2], "a": "x" }'
        await ws.send(ping)
        check(await receive(ws) == '{"a":"x","b":[1,2],"id":"v1","type":"ping"}',
              "a ping comes back sorted and compact")
        bad = [
            "not json", b"\x01binary", "[1, 2]", '{"type": "ping"}', '{"id": 5, "type": "ping"}',
            '{"id": "v1", "type": 7}', '{"id": "v1", "type": "offer"}', '{"id": "v1", "type": "candidate"}',
            '{"id": "nobody", "type": "answer", "sdp": "v=0"}', '{"id": "v1", "type": "answer"}',
            '{"id": "v1", "type": "answer", "sdp": 12}',
        ]
        for message in bad:
            await ws.send(message)
        # The streamer answers its messages in turn: a ping after them is answered first.
        await ws.send(json.dumps({"id": "mark", "type": "ping"}))
        first = await receive(ws)
        check(pong(first, "mark"), f"malformed and unknown messages get no reply ({first[:200]!r})")

        # A viewer that answers with a broken SDP: dropped, the streamer goes on.
        await ws.send(json.dumps({"id": "v2", "type": "request"}))
        offer = None
        while offer is None:
            message = json.loads(await receive(ws, 30))
            offer = message if message.get("type") == "offer" else None
        check(offer["id"] == "v2" and offer["sdp"].startswith("v=0"), "a request gets an offer")
        await ws.send(json.dumps({"id": "v2", "type": "answer", "sdp": "this is no SDP"}))
        await ws.send(json.dumps({"id": "v3", "type": "ping"}))
        check(pong(await receive(ws), "v3"), "the streamer still answers")


async def same_viewer_name(world):
    """Two ground stations under one name: when the earlier one leaves, the streamer's answers
    still reach the later one."""
    earlier = await websockets.connect(relay_url(GS, LOCAL_ID))
    await registered(earlier, GS)
    async with websockets.connect(relay_url(GS, LOCAL_ID)) as later:
        await registered(later, GS)
        await earlier.close()
        await wait_until(lambda: open_on_relay(world, f"/connect?name={GS}&partnerName={LOCAL_ID}") == 1, 20,
                         "the relay to close the earlier ground station")
        await later.send(json.dumps({"id": "v4", "type": "ping"}))
        check(pong(await receive(later), "v4"), "the later ground station gets the streamer's answer")


MIB = 1 << 20


async def send_refused(ws, message):
    """Sends a message over the peer's limit and returns the code the peer closed with. The peer
    may close while the message is still being written: then the send itself fails."""
    try:
        await ws.send(message)
    except websockets.exceptions.ConnectionClosed:
        pass
    try:
        await asyncio.wait_for(ws.wait_closed(), 10)
    except asyncio.TimeoutError:
        return None  # still open
    return ws.close_code


async def relay_bound():
    """A relayed message larger than 1 MiB closes its sender's connection and reaches no one."""
    async with websockets.connect(relay_url("BIG", "GSBIG"), max_size=None) as receiver:
        sender = await websockets.connect(relay_url("GSBIG", "BIG"), max_size=None)
        await registered(receiver, "BIG")
        await sender.send("y" * MIB)
        check(len(await receive(receiver)) == MIB, "a message of 1 MiB is relayed")
        code = await send_refused(sender, "x" * (2 * MIB))
        check(code == 1009, f"a message of 2 MiB closes its sender's connection ({code})")
        check(await mark_first(receiver, "BIG"), "and is not relayed")


async def client_bound(server, world):
    """The streamer's own signalling client closes on a message over 1 MiB, and connects again."""
    first = await asyncio.wait_for(server.connections.get(), 20)
    code = await send_refused(first, json.dumps({"id": "big", "type": "ping", "pad": "x" * (2 * MIB)}))
    check(code == 1009, f"a ping of 2 MiB closes the signalling connection ({code})")
    again = await asyncio.wait_for(server.connections.get(), 20)
    await again.send(json.dumps({"id": "small", "type": "ping"}))
    check(pong(await receive(again), "small"),
          "the streamer connects again and answers the small ping, not the big one")


class SignallingServer:
    """Stands for the remote signalling server: hands out each connection of the streamer."""

    def __init__(self):
        self.connections = asyncio.Queue()

    async def handler(self, ws, path):
        await self.connections.put(ws)
        await ws.wait_closed()


async def main():
    server = SignallingServer()
    async with websockets.serve(server.handler, "127.0.0.1", SIGNAL_PORT, max_size=None):
        settings = {"serverSettings": {"url": f"ws://127.0.0.1:{SIGNAL_PORT}/"}}
        with World(settings=settings) as world:
            await world.ready()
            await relay_rules(world)
            await signalling()
            await same_viewer_name(world)
            await relay_bound()
            await client_bound(server, world)
            check(world.alive(), "the streamer is still running")
            log = world.log()
            check("T0KEN" not in log, "the token is not in the log")


if __name__ == "__main__":
    asyncio.run(main())
