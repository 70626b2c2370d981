#!/usr/bin/env python3
"""The RTSP server library (through rtsp-feeder) against real clients: ffprobe/ffmpeg and GStreamer
rtspsrc over UDP and interleaved TCP, for H.264 and H.265, plus a small raw client for what those
clients do not show (interleaved framing under a stalled reader, sender reports, transport switch).

Run inside tests/system/in-netns, so the fixed port 8554 is free: rtsp_clients_test.py CASE
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from board_root import Scratch, note_failure  # noqa: E402

BUILD = os.environ.get("VORNAPP_BUILD", "build")
FEEDER = os.path.join(BUILD, "capture", "rtsp", "feeder", "rtsp-feeder")
PORT = 8554
URL = "rtsp://127.0.0.1:%d/usb/0" % PORT
FRAMES = 90
CODECS = {"h264": ("libx264", "h264", "h264"), "h265": ("libx265", "hevc", "hevc")}


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)
    print("ok:", what)


def make_stream(tmp, codec, frames=FRAMES, size="320x240", bitrate=None):
    """An Annex-B file: no B-frames, GOP 30, parameter sets before every IDR; with a bit rate, of noise
    that keeps the frames large."""
    enc, _, fmt = CODECS[codec]
    path = os.path.join(tmp, "in.%s" % codec)
    params = ["-x264-params", "repeat-headers=1"] if codec == "h264" else \
        ["-x265-params", "repeat-headers=1:log-level=error:bframes=0"]
    rate = ["-vf", "noise=alls=80:allf=t+u", "-b:v", bitrate] if bitrate else []
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=%s:rate=30" % size, "-frames:v", str(frames), "-c:v", enc, "-bf", "0",
                    "-g", "30", "-pix_fmt", "yuv420p"] + params + rate + ["-f", fmt, path], check=True)
    return path


class Feeder:
    def __init__(self, tmp, stream, codec, wait_clients=1, loops=1, linger_ms=1000):
        self.log_path = os.path.join(tmp, "feeder.log")
        self.err_path = os.path.join(tmp, "feeder.err")
        self.proc = subprocess.Popen(
            [FEEDER, "--file", stream, "--codec", codec, "--port", str(PORT), "--wait-clients",
             str(wait_clients), "--loops", str(loops), "--linger-ms", str(linger_ms)],
            stdout=open(self.log_path, "w"), stderr=open(self.err_path, "w"))
        end = time.time() + 30
        while time.time() < end:
            try:
                socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise Failure("feeder does not listen within 30 s")

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def wait_sent(self, timeout=60):
        end = time.time() + timeout
        while time.time() < end:
            with open(self.err_path) as f:
                if "all frames sent" in f.read():
                    return
            time.sleep(0.1)
        raise Failure("feeder did not send its frames")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)


def probe(args, timeout=60):
    """ffprobe's stream entries as a dict."""
    out = subprocess.run(["ffprobe", "-hide_banner", "-loglevel", "error", "-count_frames", "-show_entries",
                          "stream=codec_name,width,height,nb_read_frames", "-of", "default=nw=1"] + args,
                         capture_output=True, text=True, timeout=timeout).stdout
    return dict(line.split("=", 1) for line in out.split() if "=" in line)


def check_probe(info, codec, frames, who):
    check(info.get("codec_name") == CODECS[codec][1], "%s: codec %s" % (who, info.get("codec_name")))
    check(info.get("width") == "320" and info.get("height") == "240",
          "%s: size %sx%s" % (who, info.get("width"), info.get("height")))
    check(info.get("nb_read_frames") == str(frames), "%s: %s of %d frames" % (who, info.get("nb_read_frames"), frames))


def case_ffprobe(tmp, transport, codec):
    stream = make_stream(tmp, codec)
    feeder = Feeder(tmp, stream, codec)
    try:
        info = probe(["-rtsp_transport", transport, URL])
    finally:
        feeder.stop()
    check_probe(info, codec, FRAMES, "ffprobe over " + transport)


def case_gst(tmp, transport, codec):
    stream = make_stream(tmp, codec)
    out = os.path.join(tmp, "gst.out")
    depay, parse = ("rtph264depay", "h264parse") if codec == "h264" else ("rtph265depay", "h265parse")
    caps = "video/x-%s,stream-format=byte-stream,alignment=au" % codec
    feeder = Feeder(tmp, stream, codec, linger_ms=10000)
    env = dict(os.environ, GST_DEBUG="rtpsession:5", GST_DEBUG_NO_COLOR="1")
    gst_log = os.path.join(tmp, "gst.log")
    gst = subprocess.Popen(["gst-launch-1.0", "-e", "rtspsrc", "location=" + URL, "protocols=" + transport,
                            "latency=200", "!", depay, "!", parse, "!", caps, "!", "filesink", "buffer-mode=unbuffered",
                            "location=" + out],
                           stdout=subprocess.DEVNULL, stderr=open(gst_log, "w"), env=env)
    try:
        feeder.wait_sent()
        # The jitter buffer holds the last packets for its latency, longer on a loaded machine: wait
        # until every picture is in the file.
        end = time.time() + 60
        while pictures(out, codec) < FRAMES and time.time() < end:
            time.sleep(0.1)
        gst.send_signal(signal.SIGINT)
        gst.wait(timeout=20)
    finally:
        if gst.poll() is None:
            gst.kill()
        feeder.stop()
    check_probe(probe([out]), codec, FRAMES, "gstreamer over " + transport)
    with open(gst_log, errors="replace") as f:
        check("got SR packet" in f.read(), "gstreamer over %s: RTCP sender report received" % transport)


def nal_units(data):
    """The NAL units of an Annex-B stream without their start codes (3- or 4-byte)."""
    starts, i = [], 0
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append(j)
        i = j + 3
    units = []
    for k, j in enumerate(starts):
        end = starts[k + 1] if k + 1 < len(starts) else len(data)
        if k + 1 < len(starts) and data[end - 1] == 0:
            end -= 1  # the leading zero of a 4-byte start code
        units.append(data[j + 3:end])
    return units


def pictures(path, codec):
    """The pictures in an Annex-B file so far: slices that begin one (the first slice flag)."""
    try:
        with open(path, "rb") as f:
            units = nal_units(f.read())
    except FileNotFoundError:
        return 0
    if codec == "h264":
        return sum(1 for u in units if len(u) > 1 and 1 <= u[0] & 0x1F <= 5 and u[1] & 0x80)
    return sum(1 for u in units if len(u) > 2 and (u[0] >> 1) & 0x3F < 32 and u[2] & 0x80)


def case_copy_exact(tmp, codec):
    stream = make_stream(tmp, codec)
    out = os.path.join(tmp, "copy." + codec)
    feeder = Feeder(tmp, stream, codec)
    try:
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-rtsp_transport", "tcp", "-i", URL,
                        "-c", "copy", "-f", CODECS[codec][2], out], check=True, timeout=60)
    finally:
        feeder.stop()
    fed = nal_units(open(stream, "rb").read())
    got = nal_units(open(out, "rb").read())
    # ffmpeg writes every start code in its 4-byte form; the NAL units themselves must be identical.
    check(len(got) == len(fed), "ffmpeg copy: %d of %d NAL units" % (len(got), len(fed)))
    check(got == fed, "ffmpeg copy: every NAL unit bit-exact from the first IDR on")


def case_four_clients(tmp):
    stream = make_stream(tmp, "h264")
    feeder = Feeder(tmp, stream, "h264", wait_clients=4)
    transports = ["tcp", "udp", "tcp", "udp"]
    try:
        procs = [subprocess.Popen(["ffprobe", "-hide_banner", "-loglevel", "error", "-count_frames", "-rtsp_transport",
                                   t, "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                   "default=nw=1", URL], stdout=subprocess.PIPE, text=True) for t in transports]
        outs = [p.communicate(timeout=60)[0] for p in procs]
    finally:
        feeder.stop()
    for t, out in zip(transports, outs):
        check_probe(dict(l.split("=", 1) for l in out.split() if "=" in l), "h264", FRAMES, "one of four over " + t)


class RawClient:
    """A minimal RTSP client that reads interleaved frames and responses from one TCP stream."""

    def __init__(self, rcvbuf=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.connect(("127.0.0.1", PORT))
        self.sock.settimeout(10)
        self.buf = b""
        self.cseq = 0
        self.frames = []  # (channel, payload)

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.buf += data

    def read_item(self):
        """One interleaved frame (channel, payload) or one response (status, headers)."""
        while True:
            if self.buf[:1] == b"$" and len(self.buf) >= 4:
                ch, n = self.buf[1], struct.unpack(">H", self.buf[2:4])[0]
                if len(self.buf) >= 4 + n:
                    payload, self.buf = self.buf[4:4 + n], self.buf[4 + n:]
                    return ("frame", ch, payload)
            elif self.buf[:5] == b"RTSP/":
                end = self.buf.find(b"\r\n\r\n")
                if end >= 0:
                    head = self.buf[:end].decode()
                    lines = head.split("\r\n")
                    hdrs = dict(l.split(": ", 1) for l in lines[1:])
                    n = int(hdrs.get("Content-Length", "0"))
                    if len(self.buf) >= end + 4 + n:
                        self.buf = self.buf[end + 4 + n:]
                        return ("response", int(lines[0].split()[1]), hdrs)
            elif len(self.buf) >= 5:
                raise Failure("interleaved stream broken at %r" % self.buf[:16])
            self._fill()

    def request(self, method, url, **hdrs):
        self.cseq += 1
        text = "%s %s RTSP/1.0\r\nCSeq: %d\r\n" % (method, url, self.cseq)
        text += "".join("%s: %s\r\n" % (k.replace("_", "-"), v) for k, v in hdrs.items()) + "\r\n"
        self.sock.sendall(text.encode())
        while True:
            item = self.read_item()
            if item[0] == "response":
                return item[1], item[2]
            self.frames.append(item[1:])

    def play_tcp(self):
        self.request("DESCRIBE", URL, Accept="application/sdp")
        status, hdrs = self.request("SETUP", URL + "/track1", Transport="RTP/AVP/TCP;unicast;interleaved=0-1")
        check(status == 200, "raw client: SETUP over TCP answered %d" % status)
        session = hdrs["Session"]
        status, _ = self.request("PLAY", URL, Session=session)
        check(status == 200, "raw client: PLAY answered %d" % status)
        return session, int(hdrs["Transport"].split("ssrc=")[1][:8], 16)


def check_rtp(payload, ssrc, who):
    check(payload[0] >> 6 == 2 and payload[1] & 0x7f == 96, "%s: RTP version 2, payload type 96" % who)
    check(struct.unpack(">I", payload[8:12])[0] == ssrc, "%s: packets carry the client's SSRC" % who)


def check_sr(payload, ssrc, who):
    check(len(payload) == 28 and payload[1] == 200, "%s: 28-byte RTCP sender report" % who)
    sr_ssrc, ntp_sec = struct.unpack(">II", payload[4:12])
    check(sr_ssrc == ssrc, "%s: sender report SSRC %08X" % (who, sr_ssrc))
    check(abs(ntp_sec - 2208988800 - time.time()) < 10, "%s: sender report NTP time is now" % who)


def case_stalled_tcp(tmp):
    """A TCP client that stops reading does not hold back another one, and its stream stays whole."""
    frames = 150
    stream = make_stream(tmp, "h264", frames=frames, bitrate="12M")
    feeder = Feeder(tmp, stream, "h264", wait_clients=2, linger_ms=3000)
    stalled = RawClient(rcvbuf=4096)
    try:
        session, ssrc = stalled.play_tcp()
        other = subprocess.Popen(["ffprobe", "-hide_banner", "-loglevel", "error", "-count_frames", "-rtsp_transport",
                                  "tcp", "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                  "default=nw=1", URL], stdout=subprocess.PIPE, text=True)
        feeder.wait_sent()
        # Now read what the server kept for the stalled client while the feeder lingers.
        stalled.sock.settimeout(1.0)
        items = []
        try:
            while True:
                items.append(stalled.read_item())
        except (EOFError, socket.timeout, ConnectionResetError):
            pass
        info = dict(l.split("=", 1) for l in other.communicate(timeout=60)[0].split() if "=" in l)
    finally:
        feeder.stop()
    check_probe(info, "h264", frames, "the other client")
    check("will lost video packet" in feeder.log(), "the stalled client skipped to the oldest queued packet")
    frames_seen = [i for i in items if i[0] == "frame"]
    check(len(frames_seen) > 100, "stalled client: %d interleaved frames, framing intact" % len(frames_seen))
    for ch, payload in [i[1:] for i in frames_seen]:
        if ch == 0:
            check_rtp(payload, ssrc, "stalled client")
            break


def case_transport_switch(tmp):
    """UDP first, then PAUSE and a new SETUP over TCP without Session on the same connection, as ffmpeg
    does when no UDP packet arrives; sender reports on both transports."""
    stream = make_stream(tmp, "h264")
    feeder = Feeder(tmp, stream, "h264", loops=0)
    try:
        rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rtp.bind(("127.0.0.1", 0))
        port = rtp.getsockname()[1]
        rtcp.bind(("127.0.0.1", port + 1))
        rtp.settimeout(5)
        rtcp.settimeout(5)
        c = RawClient()
        c.request("DESCRIBE", URL, Accept="application/sdp")
        status, hdrs = c.request("SETUP", URL + "/track1", Transport="RTP/AVP;unicast;client_port=%d-%d" % (port, port + 1))
        check(status == 200 and "server_port=" in hdrs["Transport"], "SETUP over UDP: %s" % hdrs.get("Transport"))
        session = hdrs["Session"]
        ssrc = int(hdrs["Transport"].split("ssrc=")[1][:8], 16)
        check(c.request("PLAY", URL, Session=session)[0] == 200, "PLAY over UDP")
        check_rtp(rtp.recv(2048), ssrc, "UDP")
        check_sr(rtcp.recv(2048), ssrc, "UDP")
        check(c.request("PAUSE", URL, Session=session)[0] == 200, "PAUSE")
        status, hdrs = c.request("SETUP", URL + "/track1", Transport="RTP/AVP/TCP;unicast;interleaved=0-1")
        check(status == 200 and hdrs.get("Session") == session, "SETUP over TCP without Session keeps the session")
        tcp_ssrc = int(hdrs["Transport"].split("ssrc=")[1][:8], 16)
        check(c.request("PLAY", URL, Session=session)[0] == 200, "PLAY over TCP")
        got = {}
        while len(got) < 2:
            item = c.read_item()
            if item[0] == "frame":
                got.setdefault(item[1], item[2])
        check_rtp(got[0], tcp_ssrc, "TCP channel 0")
        check_sr(got[1], tcp_ssrc, "TCP channel 1")
        check(c.request("TEARDOWN", URL, Session=session)[0] == 200, "TEARDOWN")
        check(c.request("OPTIONS", URL)[0] == 200, "after TEARDOWN a request without Session is accepted")
    finally:
        feeder.stop()


CASES = {
    "ffprobe-udp-h264": lambda t: case_ffprobe(t, "udp", "h264"),
    "ffprobe-tcp-h264": lambda t: case_ffprobe(t, "tcp", "h264"),
    "ffprobe-udp-h265": lambda t: case_ffprobe(t, "udp", "h265"),
    "ffprobe-tcp-h265": lambda t: case_ffprobe(t, "tcp", "h265"),
    "gst-udp-h264": lambda t: case_gst(t, "udp", "h264"),
    "gst-tcp-h264": lambda t: case_gst(t, "tcp", "h264"),
    "gst-udp-h265": lambda t: case_gst(t, "udp", "h265"),
    "gst-tcp-h265": lambda t: case_gst(t, "tcp", "h265"),
    "copy-exact-h264": lambda t: case_copy_exact(t, "h264"),
    "copy-exact-h265": lambda t: case_copy_exact(t, "h265"),
    "four-clients": case_four_clients,
    "stalled-tcp": case_stalled_tcp,
    "transport-switch": case_transport_switch,
}


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        print("usage: rtsp_clients_test.py " + "|".join(CASES))
        return 2
    for tool in ("ffmpeg", "ffprobe", "gst-launch-1.0"):
        if subprocess.run(["which", tool], capture_output=True).returncode != 0:
            print("SKIP: %s missing" % tool)
            return 77
    with Scratch("rtsp") as scratch:
        tmp = scratch.folder
        try:
            CASES[sys.argv[1]](tmp)
        except (Failure, subprocess.SubprocessError, OSError, KeyError, EOFError) as e:
            note_failure()  # the folder is kept
            print("FAIL: %s: %s" % (type(e).__name__, e))
            log = os.path.join(tmp, "feeder.log")
            if os.path.exists(log):
                lines = [l for l in open(log, errors="replace") if l.startswith(("[ERROR", "[WARN", "[INFO"))]
                print("feeder log (last lines):\n" + "".join(lines[-30:]))
            return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
