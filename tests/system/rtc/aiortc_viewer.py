#!/usr/bin/python3
"""Answers the unit's offer with aiortc and checks media and data channels.

Starts the test peer (our library) and an ffmpeg RTP source, relays offer and answer, then checks:
at least 60 decoded video frames, Opus audio frames, and messages both ways on every channel.
--turn: the unit is relay-only through a coturn server on loopback.
--vanish: then loopback goes down, and the unit must report the connection failed or disconnected."""
import asyncio
import json
import os
import subprocess
import sys

import aioice.ice
from aiortc import RTCPeerConnection, RTCSessionDescription

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from board_root import run  # noqa: E402
from turn_server import TurnServer  # noqa: E402

# The namespace has loopback only, which aioice leaves out of its host addresses.
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

BUILD = os.environ["VORNAPP_BUILD"]
VIDEO_PORT, AUDIO_PORT = 15004, 15006
CHANNELS = ["joystick", "telemetry", "bitrate"]


def ok_so_far(counts):
    return counts["video"] >= 60 and counts["audio"] >= 20


def start_ffmpeg():
    return subprocess.Popen(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-re",
         "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
         "-map", "0:v", "-c:v", "libx264", "-profile:v", "baseline", "-tune", "zerolatency", "-g", "30",
         "-pix_fmt", "yuv420p", "-bsf:v", "dump_extra=freq=keyframe", "-f", "rtp", "-payload_type", "96", "-ssrc", "1234",
         f"rtp://127.0.0.1:{VIDEO_PORT}?pkt_size=1200",
         "-map", "1:a", "-c:a", "libopus", "-ac", "2", "-f", "rtp", "-payload_type", "111",
         f"rtp://127.0.0.1:{AUDIO_PORT}"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


async def main():
    relay = "--turn" in sys.argv
    args = ["--video-port", str(VIDEO_PORT), "--audio-port", str(AUDIO_PORT)]
    if relay:
        TurnServer("unit", "secret", "vornapp.test", "--simple-log")  # closed by run()
        args += ["--ice", "turn:unit:secret@127.0.0.1:3478", "--relay"]
    unit = await asyncio.create_subprocess_exec(
        f"{BUILD}/tests/system/rtc/rtc_offer_peer", *args, stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE)
    ffmpeg = start_ffmpeg()
    events = []
    while True:
        line = (await asyncio.wait_for(unit.stdout.readline(), 20)).decode()
        if line.startswith("{"):
            break
        events.append(line.strip())
    offer = json.loads(line)
    assert offer["type"] == "offer", offer
    assert "a=candidate:" in offer["sdp"], "offer without candidates"
    assert "a=ssrc:42 cname:video-stream" in offer["sdp"]
    candidates = [l for l in offer["sdp"].splitlines() if l.startswith("a=candidate:")]
    if relay:
        assert candidates and all(" typ relay" in c for c in candidates), candidates

    pc = RTCPeerConnection()
    counts = {"video": 0, "audio": 0}
    received = {name: set() for name in CHANNELS}

    async def consume(track):
        while True:
            try:
                await track.recv()
            except Exception:
                return
            counts[track.kind] += 1

    @pc.on("track")
    def on_track(track):
        asyncio.ensure_future(consume(track))

    @pc.on("datachannel")
    def on_datachannel(channel):
        assert channel.ordered is False and channel.maxRetransmits == 0, channel.label

        @channel.on("message")
        def on_message(message):
            received[channel.label].add(type(message).__name__)

        channel.send(f"text from viewer on {channel.label}")
        channel.send(f"binary from viewer on {channel.label}".encode())

    await pc.setRemoteDescription(RTCSessionDescription(offer["sdp"], "offer"))
    await pc.setLocalDescription(await pc.createAnswer())
    answer = {"type": "answer", "sdp": pc.localDescription.sdp}
    unit.stdin.write((json.dumps(answer) + "\n").encode())
    await unit.stdin.drain()

    async def read_events():
        while True:
            line = await unit.stdout.readline()
            if not line:
                return
            events.append(line.decode().strip())
            print("unit:", events[-1], flush=True)

    reader = asyncio.ensure_future(read_events())
    for _ in range(300):
        await asyncio.sleep(0.1)
        unit_got = all(any(e.startswith(f"EVENT {kind} {name} ") and "from viewer" in e for e in events)
                       for name in CHANNELS for kind in ("text", "binary"))
        viewer_got = all(received[n] == {"str", "bytes"} for n in CHANNELS)
        if counts["video"] >= 60 and counts["audio"] >= 20 and unit_got and viewer_got:
            break
    print("frames:", counts, "viewer received:", received, flush=True)
    if "--vanish" in sys.argv and ok_so_far(counts):
        # The viewer's path goes away without a word: the unit must notice by itself.
        subprocess.run(["ip", "link", "set", "lo", "down"], check=True)
        for _ in range(600):
            await asyncio.sleep(0.1)
            if any(e in ("EVENT state failed", "EVENT state disconnected") for e in events):
                break
        vanished = any(e in ("EVENT state failed", "EVENT state disconnected") for e in events)
        print("unit noticed the vanished viewer:", vanished, flush=True)
        if not vanished:
            counts["video"] = 0
    ok = ok_so_far(counts)
    ok = ok and all(received[n] == {"str", "bytes"} for n in CHANNELS)
    ok = ok and all(any(e.startswith(f"EVENT {kind} {name} ") for e in events)
                    for name in CHANNELS for kind in ("text", "binary"))
    await pc.close()
    unit.stdin.close()
    await asyncio.wait_for(unit.wait(), 10)
    reader.cancel()
    ffmpeg.terminate()
    ffmpeg.wait()
    print("PASS" if ok else "FAIL")
    return ok


def test():
    if not asyncio.run(main()):
        sys.exit(1)


run(test)
