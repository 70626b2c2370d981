"""Local path end to end with headless Chromium: offer, 60 decoded H.264 frames with SSRC 42, Opus
on payload type 111 with SSRC 2, and the three data channels."""
import json
import os
import shutil
import subprocess
import sys

from harness import LOCAL_ID, SOURCE, World, check, relay_url, skip


def main():
    if shutil.which("node") is None:
        skip("node is not installed")
    if not os.path.isdir(os.path.join(SOURCE, "tests/node/node_modules/playwright-core")):
        skip("playwright-core is not installed (scripts/setup)")
    with World() as world:
        run = subprocess.run(["node", os.path.join(os.path.dirname(__file__), "chromium_viewer.js"),
                              relay_url("GS" + LOCAL_ID, LOCAL_ID), "chromium-1"],
                             capture_output=True, text=True, timeout=120)
        sys.stderr.write(run.stderr[-3000:])
        if run.returncode == 77:
            skip(run.stdout.strip())
        check(run.returncode == 0, "the Chromium viewer ran")
        result = json.loads(run.stdout.strip().splitlines()[-1])
        print(result)
        check(result["offers"] == 1, "one offer")
        check(result["framesDecoded"] >= 60, f"{result['framesDecoded']} decoded video frames")
        check(result["videoSsrc"] == 42, "video SSRC 42")
        check(result["audioSsrc"] == 2 and result["audioPackets"] > 0, "audio SSRC 2")
        check(result["audioPayloadType"] == 111 and result["audioMime"] == "audio/opus", "Opus on payload type 111")
        check(result["channels"] == ["bitrate", "joystick", "telemetry"], "the three data channels")
        check(world.alive(), "the streamer is still running")


if __name__ == "__main__":
    main()
