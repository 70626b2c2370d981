"""Local path end to end with aiortc: relay, offer, H.264 video and Opus audio, the three data
channels and what they carry, viewers leaving and coming back."""
import asyncio
import os
import socket
import time

import websockets

from aiortc_viewer import Viewer
from harness import LOCAL_ID, RC_PORT, TELEMETRY_PORT, World, check, read_bytes, relay_url, wait_until

ABR_FILE = "tmp/vornapp/abr.lock"
LED_FILE = "sys/gpio-sim/gpiochip0/5"  # videoLed1: camera type 1


def udp(port=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    s.settimeout(5)
    return s


async def recv_udp(sock):
    # Off the event loop, which must go on sending the channel's messages meanwhile.
    return await asyncio.get_running_loop().run_in_executor(None, sock.recv, 4096)


def led(world):
    return read_bytes(world.path(LED_FILE)).decode().strip()


async def led_levels(world, seconds):
    seen = set()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        seen.add(led(world))
        await asyncio.sleep(0.002)
    return seen


async def main():
    with World() as world:
        await world.ready()
        async with websockets.connect(relay_url("GS" + LOCAL_ID, LOCAL_ID)) as ws:
            viewer = Viewer("viewer-1")
            await viewer.connect(ws)
            offer = viewer.offer
            check("a=ssrc:42 " in offer and "a=ssrc:2 " in offer, "the offer has video SSRC 42 and audio SSRC 2")
            check("packetization-mode=1" in offer and "profile-level-id=" in offer, "H.264 with format parameters")
            check("a=rtpmap:111 opus/48000/2" in offer, "Opus on payload type 111")
            check("a=candidate:" in offer, "the offer carries its candidates")
            # One offer only: nothing else arrives for a while.
            try:
                extra = await asyncio.wait_for(ws.recv(), 1.5)
                raise AssertionError("a second message after the offer: " + extra)
            except asyncio.TimeoutError:
                print("ok: one offer")

            await viewer.frames("video", 60)
            check(True, "60 decoded video frames")
            await viewer.frames("audio", 10)
            inbound = await viewer.inbound()
            check(inbound.get("video", (0, 0))[0] == 42, f"video arrives with SSRC 42 ({inbound})")
            check(inbound.get("audio", (0, 0))[0] == 2 and inbound["audio"][1] > 0, "audio arrives with SSRC 2")
            await viewer.wait_channels(["joystick", "telemetry", "bitrate"])
            check(True, "channels joystick, telemetry and bitrate are open")
            check({"0", "1"} <= await led_levels(world, 0.5), "the LED flickers while media flows")

            # Joystick: byte for byte at the RC port, binary and text alike.
            rc = udp(RC_PORT)
            for message in (bytes(range(26)), b"\x00\x01", "text-record"):
                viewer.channels["joystick"].send(message)
                data = await recv_udp(rc)
                expected = message.encode() if isinstance(message, str) else message
                check(data == expected, f"joystick message of {len(expected)} bytes arrives unchanged")
            rc.close()

            # Telemetry: a datagram reaches every open telemetry channel; replies go to its sender.
            async with websockets.connect(relay_url("GS" + LOCAL_ID, LOCAL_ID)) as ws2:
                second = Viewer("viewer-2")
                await second.connect(ws2)
                await second.wait_channels(["telemetry"])
                link = udp()
                frame = bytes([0xFD, 9, 0, 0, 1, 1, 1, 0, 0, 0]) + bytes(range(9)) + b"\x12\x34"
                link.sendto(frame, ("127.0.0.1", TELEMETRY_PORT))
                check(await viewer.message("telemetry") == frame, "the datagram reaches viewer 1's telemetry channel")
                check(await second.message("telemetry") == frame, "and viewer 2's")
                second.channels["telemetry"].send(b"reply-from-2")
                check(await recv_udp(link) == b"reply-from-2", "a telemetry message goes back to the datagram's sender")
                link.close()
                await second.close()

            # Bitrate: the report becomes the 9-byte record, byte 0 the camera's switch (on).
            viewer.channels["bitrate"].send('{"available": 2000, "incoming": 1800, "other": true}')
            path = os.path.join(world.root, ABR_FILE)
            want = bytes.fromhex("01d007000008070000")

            await wait_until(lambda: read_bytes(path) == want, 10, "the bitrate record 01 D0 07 00 00 08 07 00 00")
            check(True, "the bitrate record is written")
            viewer.channels["bitrate"].send("[2000, 1800]")  # dropped without harm
            viewer.channels["bitrate"].send("not json")

            # Leaving: the stream stops (the LED stays dark), a new viewer restarts it.
            stops = world.log().count("Stream stopped")
            await viewer.close()
            await wait_until(lambda: world.log().count("Stream stopped") > stops and led(world) == "0", 30,
                             "the stream to stop and the LED to go dark")
            check("1" not in await led_levels(world, 1.0), "the LED is dark once no viewer is left")
        # viewer-2's relay connection replaced this one's name and then took it away on closing:
        # the next viewer comes on a relay connection of its own.
        async with websockets.connect(relay_url("GS" + LOCAL_ID, LOCAL_ID)) as ws3:
            third = Viewer("viewer-3")
            await third.connect(ws3)
            await third.frames("video", 30)
            check(True, "a new viewer gets video again")
            await third.close()
        check(world.alive(), "the streamer is still running")


if __name__ == "__main__":
    asyncio.run(main())
