"""The camera path end to end: the replay camera -> vornapp-capture (RTSP) -> the RTP restreamer
(ffmpeg) -> vornapp-streamer -> headless Chromium, which decodes the camera's own frames."""
import json
import os
import shutil
import subprocess
import sys

from harness import BUILD, LOCAL_ID, RTP_PORT, SOURCE, World, check, relay_url, skip, wait_for

CAMERA_URL = "rtsp://127.0.0.1:8554/usb/0"


def start_camera(world):
    frames = os.path.join(world.root, "opt/vornapp/sim/camera")
    subprocess.run([f"{SOURCE}/sim/camera/make-frames", frames, "1280x720", "60"], check=True)
    board_path = os.path.join(world.root, "opt/vornapp/board.json")
    with open(board_path) as f:
        board = json.load(f)
    board["cameraReplayPath"] = frames
    with open(board_path, "w") as f:
        json.dump(board, f, indent=2)
    log = open(os.path.join(world.root, "capture.out"), "w")
    world.spawn([f"{BUILD}/capture/vornapp-capture", "-p", "8554", "-u", "/usb/0"], stdout=log,
                stderr=subprocess.STDOUT)
    restreamer = world.spawn([f"{SOURCE}/sim/streamer/restreamer", world.sdp, str(RTP_PORT), CAMERA_URL],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(world.sdp), 20, "the SDP file of the restreamed camera")
    return restreamer


def main():
    if shutil.which("node") is None:
        skip("node is not installed")
    if not os.path.isdir(os.path.join(SOURCE, "tests/node/node_modules/playwright-core")):
        skip("playwright-core is not installed (scripts/setup)")
    with World(restreamer=False) as world:
        start_camera(world)
        run = subprocess.run(["node", os.path.join(os.path.dirname(__file__), "chromium_viewer.js"),
                              relay_url("GS" + LOCAL_ID, LOCAL_ID), "camera-viewer"],
                             capture_output=True, text=True, timeout=150)
        sys.stderr.write(run.stderr[-3000:])
        if run.returncode == 77:
            skip(run.stdout.strip())
        check(run.returncode == 0, "the Chromium viewer ran")
        result = json.loads(run.stdout.strip().splitlines()[-1])
        print(result)
        check(result["framesDecoded"] >= 60, f"{result['framesDecoded']} decoded video frames")
        check((result.get("frameWidth"), result.get("frameHeight")) == (1280, 720),
              "the frames are the camera's 1280x720, not the restreamer's test picture")
        check(result["videoSsrc"] == 42, "video SSRC 42")
        check(world.alive(), "the streamer is still running")


if __name__ == "__main__":
    main()
