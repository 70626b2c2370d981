"""The camera path end to end: the replay camera -> vornapp-capture (RTSP) -> the RTP restreamer
(ffmpeg) -> vornapp-streamer -> headless Chromium, which decodes the camera's own frames."""
import os
import subprocess

from harness import BUILD, RTP_PORT, SOURCE, World, check, run_chromium_viewer, wait_for

CAMERA_URL = "rtsp://127.0.0.1:8554/usb/0"


def start_camera(world):
    frames = world.path("opt/vornapp/sim/camera")
    subprocess.run([f"{SOURCE}/sim/camera/make-frames", frames, "1280x720", "60"], check=True)
    world.edit("opt/vornapp/board.json", {"cameraReplayPath": frames})
    world.spawn([f"{BUILD}/capture/vornapp-capture", "-p", "8554", "-u", "/usb/0"], out="capture.out", group=True)
    restreamer = world.spawn([f"{SOURCE}/sim/streamer/restreamer", world.sdp, str(RTP_PORT), CAMERA_URL],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, group=True)
    wait_for(lambda: os.path.exists(world.sdp), 20, "the SDP file of the restreamed camera")
    return restreamer


def main():
    with World(restreamer=False) as world:
        start_camera(world)
        result = run_chromium_viewer(world, "camera-viewer")
        check(result["framesDecoded"] >= 60, f"{result['framesDecoded']} decoded video frames")
        check((result.get("frameWidth"), result.get("frameHeight")) == (1280, 720),
              "the frames are the camera's 1280x720, not the restreamer's test picture")
        check(result["videoSsrc"] == 42, "video SSRC 42")
        check(world.alive(), "the streamer is still running")


if __name__ == "__main__":
    main()
