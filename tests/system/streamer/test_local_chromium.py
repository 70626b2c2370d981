"""Local path end to end with headless Chromium: offer, 60 decoded H.264 frames with SSRC 42, Opus
on payload type 111 with SSRC 2, and the three data channels."""
from harness import World, check, run_chromium_viewer


def main():
    with World() as world:
        result = run_chromium_viewer(world, "chromium-1", timeout=120)
        check(result["offers"] == 1, "one offer")
        check(result["framesDecoded"] >= 60, f"{result['framesDecoded']} decoded video frames")
        check(result["videoSsrc"] == 42, "video SSRC 42")
        check(result["audioSsrc"] == 2 and result["audioPackets"] > 0, "audio SSRC 2")
        check(result["audioPayloadType"] == 111 and result["audioMime"] == "audio/opus", "Opus on payload type 111")
        check(result["channels"] == ["bitrate", "joystick", "telemetry"], "the three data channels")
        check(world.alive(), "the streamer is still running")


if __name__ == "__main__":
    main()
