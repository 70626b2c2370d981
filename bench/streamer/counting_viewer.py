"""Viewers for the streamer benchmark: aiortc peer connections that only count the video packets
they receive (SRTP is undone, nothing is depacketized or decoded), several processes of them so
that the viewers' own cost does not limit the streamer's. Signalling goes through the parent, which
holds the one relay connection: a worker asks it to send a request and hands it the answer."""
import asyncio
import json
import os
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/system/streamer"))

VIDEO_PT = 96
SO_RCVBUFFORCE = 33


class PipeSocket:
    """What aiortc_viewer.Viewer.connect needs of a WebSocket, carried over the worker's pipe."""

    def __init__(self, conn, offers, vid):
        self.conn, self.offers, self.id = conn, offers, vid

    async def send(self, text):
        self.conn.send(("signal", text))

    async def recv(self):
        return await self.offers[self.id].get()


async def serve(conn):
    from aiortc.rtcdtlstransport import RTCDtlsTransport

    from aiortc_viewer import Viewer

    async def count_rtp(self, data, arrival_time_ms):
        if len(data) > 12 and data[1] & 0x7F == VIDEO_PT:
            self.bench_video = getattr(self, "bench_video", 0) + 1

    RTCDtlsTransport._handle_rtp_data = count_rtp

    loop = asyncio.get_running_loop()
    inbox = asyncio.Queue()
    loop.add_reader(conn.fileno(), lambda: inbox.put_nowait(conn.recv()))
    offers = {}
    viewers = []

    def count(viewer):
        transports = {t.receiver.transport for t in viewer.pc.getTransceivers()}  # one when bundled
        return sum(getattr(t, "bench_video", 0) for t in transports)

    async def connect(ids):
        for vid in ids:
            offers[vid] = asyncio.Queue()
            viewer = Viewer(vid)
            await viewer.connect(PipeSocket(conn, offers, vid), timeout=120)
            enlarge_receive_buffers(viewer)
            viewers.append(viewer)
        conn.send(("connected", len(viewers)))

    while True:
        message = await inbox.get()
        if message[0] == "connect":
            asyncio.ensure_future(connect(message[1]))
        elif message[0] == "offer":
            offers[message[1]].put_nowait(json.dumps(message[2]))
        elif message[0] == "counts":
            conn.send(("counts", {v.id: count(v) for v in viewers}))
        elif message[0] == "close":
            for viewer in viewers:
                await viewer.close()
            loop.remove_reader(conn.fileno())
            conn.send(("closed",))
            return


def enlarge_receive_buffers(viewer):
    """A frame reaches a viewer in one burst; a Python reader sharing a core with many others
    must not lose it to a small socket buffer (the streamer is measured, not the viewers)."""
    for transceiver in viewer.pc.getTransceivers():
        ice = transceiver.receiver.transport.transport
        for protocol in ice._connection._protocols:
            sock = protocol.transport.get_extra_info("socket") if protocol.transport else None
            if sock is not None:
                sock.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 4 << 20)


def worker(conn):
    asyncio.run(serve(conn))
