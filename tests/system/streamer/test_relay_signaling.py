"""The local relay's registry rules and the signalling messages, through real WebSockets."""
import asyncio
import json

import websockets

from harness import LOCAL_ID, WS_PORT, World, check, relay_url

SIGNAL_PORT = 9000


async def nothing(ws, seconds=0.7):
    try:
        message = await asyncio.wait_for(ws.recv(), seconds)
        return message is None
    except asyncio.TimeoutError:
        return True


def url(path):
    return f"ws://127.0.0.1:{WS_PORT}{path}"


async def relay_rules():
    # (connect as, message from whom, what arrives where) for the path grammar.
    async with websockets.connect(relay_url("B1", "GSB1")) as b1, \
            websockets.connect(relay_url("GSB1", "B1")) as gs:
        await asyncio.sleep(0.3)
        await b1.send("text from B1")
        check(await gs.recv() == "text from B1", "a text message reaches the partner unchanged")
        await gs.send(b"\x00\x01binary")
        check(await b1.recv() == b"\x00\x01binary", "a binary message reaches the partner as binary")

    table = [
        # (path of the receiver, path of the sender, delivered)
        ("/connect?name=B&x=1&partnerName=S", "/connect?name=S&partnerName=B&x=1", True),
        ("/connect?name=R2&partnerName=S2", "/connect?partnerName=R2&name=S2", False),  # sender unparsed
        ("/connect?name=R3&partnerName=S3", "/connect?name=S3", False),
        ("/connect?name=R4&partnerName=S4", "/connect?name=S4&partnerName=", False),
    ]
    for receiver_path, sender_path, delivered in table:
        async with websockets.connect(url(receiver_path)) as receiver, websockets.connect(url(sender_path)) as sender:
            await asyncio.sleep(0.3)
            await sender.send("hello")
            got = not await nothing(receiver)
            check(got == delivered, f"{sender_path} -> {receiver_path}: {'delivered' if delivered else 'not delivered'}")

    # The latest connection of a name wins; when the earlier one closes, the name stays with the
    # latest.
    first = await websockets.connect(relay_url("DUP", "P"))
    await asyncio.sleep(0.2)
    async with websockets.connect(relay_url("DUP", "P")) as second, websockets.connect(relay_url("P", "DUP")) as p:
        await asyncio.sleep(0.3)
        await p.send("to DUP")
        check(await second.recv() == "to DUP", "the latest connection of a name gets its messages")
        check(await nothing(first), "the earlier one gets nothing")
        await first.close()
        await asyncio.sleep(0.3)
        await p.send("after close")
        check(await asyncio.wait_for(second.recv(), 10) == "after close",
              "after the earlier one closed, the latest still gets the name's messages")


async def signalling():
    async with websockets.connect(relay_url("GS" + LOCAL_ID, LOCAL_ID)) as ws:
        await asyncio.sleep(0.5)
        ping = '{ "type": "ping",  "id": "v1", "b": [1, 2], "a": "x" }'
        await ws.send(ping)
        check(await asyncio.wait_for(ws.recv(), 10) == '{"a":"x","b":[1,2],"id":"v1","type":"ping"}',
              "a ping comes back sorted and compact")
        bad = [
            "not json", b"\x01binary", "[1, 2]", '{"type": "ping"}', '{"id": 5, "type": "ping"}',
            '{"id": "v1", "type": 7}', '{"id": "v1", "type": "offer"}', '{"id": "v1", "type": "candidate"}',
            '{"id": "nobody", "type": "answer", "sdp": "v=0"}', '{"id": "v1", "type": "answer"}',
            '{"id": "v1", "type": "answer", "sdp": 12}',
        ]
        for message in bad:
            await ws.send(message)
        check(await nothing(ws, 1.0), "malformed and unknown messages get no reply")

        # A viewer that answers with a broken SDP: dropped, the streamer goes on.
        await ws.send(json.dumps({"id": "v2", "type": "request"}))
        offer = None
        while offer is None:
            message = json.loads(await asyncio.wait_for(ws.recv(), 30))
            offer = message if message.get("type") == "offer" else None
        check(offer["id"] == "v2" and offer["sdp"].startswith("v=0"), "a request gets an offer")
        await ws.send(json.dumps({"id": "v2", "type": "answer", "sdp": "this is no SDP"}))
        await ws.send(json.dumps({"id": "v3", "type": "ping"}))
        check(json.loads(await asyncio.wait_for(ws.recv(), 10))["id"] == "v3", "the streamer still answers")


async def same_viewer_name():
    """Two ground stations under one name: when the earlier one leaves, the streamer's answers
    still reach the later one."""
    earlier = await websockets.connect(relay_url("GS" + LOCAL_ID, LOCAL_ID))
    async with websockets.connect(relay_url("GS" + LOCAL_ID, LOCAL_ID)) as later:
        await asyncio.sleep(0.3)
        await earlier.close()
        await asyncio.sleep(0.3)
        await later.send(json.dumps({"id": "v4", "type": "ping"}))
        check(json.loads(await asyncio.wait_for(later.recv(), 10))["id"] == "v4",
              "the later ground station gets the streamer's answer")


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
        await asyncio.sleep(0.3)
        await sender.send("y" * MIB)
        check(len(await asyncio.wait_for(receiver.recv(), 10)) == MIB, "a message of 1 MiB is relayed")
        code = await send_refused(sender, "x" * (2 * MIB))
        check(code == 1009, f"a message of 2 MiB closes its sender's connection ({code})")
        check(await nothing(receiver, 1.0), "and is not relayed")


async def client_bound(server, world):
    """The streamer's own signalling client closes on a message over 1 MiB, and connects again."""
    first = await asyncio.wait_for(server.connections.get(), 20)
    code = await send_refused(first, json.dumps({"id": "big", "type": "ping", "pad": "x" * (2 * MIB)}))
    check(code == 1009, f"a ping of 2 MiB closes the signalling connection ({code})")
    again = await asyncio.wait_for(server.connections.get(), 20)
    await again.send(json.dumps({"id": "small", "type": "ping"}))
    check(json.loads(await asyncio.wait_for(again.recv(), 10))["id"] == "small",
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
            await relay_rules()
            await signalling()
            await same_viewer_name()
            await relay_bound()
            await client_bound(server, world)
            check(world.alive(), "the streamer is still running")
            log = world.log()
            check("T0KEN" not in log, "the token is not in the log")


if __name__ == "__main__":
    asyncio.run(main())
