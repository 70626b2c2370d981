#!/usr/bin/env python3
"""The comparison server of the benchmark: Debian's gst-rtsp-server (through python3-gi) serving
the same Annex-B file for a fixed time at 30 fps, with media time k/30 s for frame k, writing
"k t_us" (monotonic push time) to the push log like rtsp_bench_server does.

usage: gst_bench_server.py FILE PORT SECONDS PUSHLOG
"""
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def access_units(data):
    """H.264 access units: a unit starts at SPS, PPS, SEI or AUD, or at a slice with first_mb 0,
    once the unit before holds a slice."""
    starts, i = [], 0
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append(j - 1 if j > 0 and data[j - 1] == 0 else j)
        i = j + 3
    units, cur, has_vcl = [], None, False
    for s in starts:
        h = data[s + (4 if data[s + 2] == 0 else 3):]
        t = h[0] & 0x1F
        vcl = 1 <= t <= 5
        new = (vcl and len(h) > 1 and h[1] & 0x80) or t in (6, 7, 8, 9)
        if cur is not None and new and has_vcl:
            units.append((cur, s))
            cur, has_vcl = s, False
        if cur is None:
            cur = s
        has_vcl = has_vcl or vcl
    if cur is not None:
        units.append((cur, len(data)))
    return [data[a:b] for a, b in units]


def main():
    path, port, seconds, log_path = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    frames = access_units(open(path, "rb").read())
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_service(port)
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch("( appsrc name=src is-live=true format=time do-timestamp=false "
                       "caps=video/x-h264,stream-format=byte-stream,alignment=au ! h264parse ! "
                       "rtph264pay name=pay0 pt=96 config-interval=-1 timestamp-offset=0 )")
    factory.set_shared(True)
    state = {"src": None}
    factory.connect("media-configure", lambda f, media: state.__setitem__(
        "src", media.get_element().get_by_name_recurse_up("src")))
    server.get_mount_points().add_factory("/usb/0", factory)
    server.attach(None)
    loop = GLib.MainLoop()

    def feed():
        log = open(log_path, "w")
        period = 1.0 / 30
        end = time.monotonic() + seconds
        # The media exists from the first client's DESCRIBE on; media time starts with it, so the
        # sinks that synchronise on the clock do not hold the frames back.
        while state["src"] is None and time.monotonic() < end:
            time.sleep(0.01)
        start = time.monotonic()
        k = 0
        while time.monotonic() < end:
            time.sleep(max(0.0, start + k * period - time.monotonic()))
            buf = Gst.Buffer.new_wrapped(frames[k % len(frames)])
            buf.pts = k * Gst.SECOND // 30
            buf.duration = Gst.SECOND // 30
            log.write("%d %d\n" % (k, time.monotonic_ns() // 1000))
            state["src"].emit("push-buffer", buf)
            k += 1
        log.close()
        GLib.idle_add(loop.quit)

    threading.Thread(target=feed, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
