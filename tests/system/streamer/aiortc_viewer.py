"""A viewer on aiortc: asks the streamer for a peer connection, answers its offer, and keeps
what arrives on the tracks and the data channels."""
import asyncio
import collections
import json

import aioice.ice
from aiortc import RTCConfiguration, RTCIceServer, RTCPeerConnection, RTCSessionDescription

from harness import recv_json

# The test's network namespace has only loopback, which aiortc leaves out of its host addresses.
aioice.ice.get_host_addresses = lambda use_ipv4=True, use_ipv6=False: ["127.0.0.1"] if use_ipv4 else []


class Viewer:
    def __init__(self, vid, ice_servers=()):
        self.id = vid
        config = RTCConfiguration(iceServers=[RTCIceServer(**s) for s in ice_servers]) if ice_servers else None
        self.pc = RTCPeerConnection(config)
        self.tracks = {}
        self.channels = {}
        self.inbox = collections.defaultdict(asyncio.Queue)
        self.offer = None

        @self.pc.on("track")
        def on_track(track):
            self.tracks[track.kind] = track

        @self.pc.on("datachannel")
        def on_datachannel(channel):
            self.channels[channel.label] = channel
            channel.on("message", lambda message: self.inbox[channel.label].put_nowait(message))

    async def connect(self, ws, timeout=30):
        """Sends "request", answers the one offer."""
        await ws.send(json.dumps({"id": self.id, "type": "request"}))
        offer = await recv_json(ws, timeout, "offer")
        assert offer["id"] == self.id, offer
        self.offer = offer["sdp"]
        await self.pc.setRemoteDescription(RTCSessionDescription(self.offer, "offer"))
        await self.pc.setLocalDescription(await self.pc.createAnswer())
        await ws.send(json.dumps({"id": self.id, "type": "answer", "sdp": self.pc.localDescription.sdp}))

    async def wait_channels(self, labels, timeout=20):
        async def opened():
            while not all(label in self.channels and self.channels[label].readyState == "open" for label in labels):
                await asyncio.sleep(0.05)
        await asyncio.wait_for(opened(), timeout)

    async def frames(self, kind, count, timeout=30):
        """Receives `count` decoded frames of the track."""
        async def receive():
            while kind not in self.tracks:
                await asyncio.sleep(0.05)
            for _ in range(count):
                await self.tracks[kind].recv()
        await asyncio.wait_for(receive(), timeout)

    async def inbound(self):
        """{kind: (ssrc, packets received)} of the inbound RTP streams."""
        stats = await self.pc.getStats()
        return {s.kind: (s.ssrc, s.packetsReceived) for s in stats.values() if s.type == "inbound-rtp"}

    async def message(self, label, timeout=10):
        return await asyncio.wait_for(self.inbox[label].get(), timeout)

    async def close(self):
        await self.pc.close()
