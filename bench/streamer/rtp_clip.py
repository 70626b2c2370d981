"""The benchmark's RTP input: a clip of 720p30 H.264 encoded once by ffmpeg into RTP packets, then
replayed to the streamer's RTP port frame by frame at its timestamps, looped with running sequence
numbers and timestamps, so that every run sees the same packets at the same pace."""
import os
import socket
import subprocess
import time

SO_RCVBUFFORCE = 33


class Clip:
    def __init__(self, packets, sdp):
        self.packets = packets  # [(timestamp, bytes)] in sending order
        self.sdp = sdp
        span = (packets[-1][0] - packets[0][0]) & 0xFFFFFFFF
        self.duration_ticks = span + 3000  # one frame at 30 fps after the last
        self.seconds = self.duration_ticks / 90000

    @property
    def packets_per_second(self):
        return len(self.packets) / self.seconds

    @property
    def mbps(self):
        return sum(len(p) for _, p in self.packets) * 8 / self.seconds / 1e6

    def sdp_for_port(self, port):
        lines = []
        for line in self.sdp.splitlines():
            if line.startswith("m=video "):
                parts = line.split()
                parts[1] = str(port)
                line = " ".join(parts)
            lines.append(line)
        return "\n".join(lines) + "\n"


def record(folder, bitrate="4M", seconds=10):
    """Encodes the clip (noise keeps the encoder at its rate) and collects ffmpeg's RTP packets."""
    sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sink.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 64 << 20)
    sink.bind(("127.0.0.1", 0))
    port = sink.getsockname()[1]
    sdp_path = os.path.join(folder, "clip.sdp")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=1280x720:rate=30", "-vf", "noise=alls=30:allf=t+u", "-t", str(seconds),
                    "-an", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-profile:v",
                    "baseline", "-pix_fmt", "yuv420p", "-b:v", bitrate, "-maxrate", bitrate, "-bufsize", bitrate,
                    "-g", "30", "-x264-params", "repeat-headers=1", "-f", "rtp", "-sdp_file", sdp_path,
                    f"rtp://127.0.0.1:{port}?pkt_size=1200"], check=True)
    sink.setblocking(False)
    packets = []
    while True:
        try:
            data = sink.recv(2048)
        except BlockingIOError:
            break
        packets.append((int.from_bytes(data[4:8], "big"), data))
    sink.close()
    seqs = [int.from_bytes(p[2:4], "big") for _, p in packets]
    if any((b - a) & 0xFFFF != 1 for a, b in zip(seqs, seqs[1:])):
        raise RuntimeError("the clip lost packets while it was recorded")
    with open(sdp_path) as f:
        return Clip(packets, f.read())


def replay(clip, port, sent, stop):
    """Sends the clip to 127.0.0.1:port until `stop` is set; counts packets in `sent` (a shared
    value). Each frame's packets go out together at its timestamp, as a camera's restreamer does."""
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    target = ("127.0.0.1", port)
    ts0 = clip.packets[0][0]
    count = len(clip.packets)
    start = time.monotonic() + 0.05
    loop = 0
    while not stop.is_set():
        base = start + loop * clip.seconds
        i = 0
        while i < count and not stop.is_set():
            ts = clip.packets[i][0]
            delay = base + ((ts - ts0) & 0xFFFFFFFF) / 90000 - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            while i < count and clip.packets[i][0] == ts:
                data = bytearray(clip.packets[i][1])
                seq = (int.from_bytes(data[2:4], "big") + loop * count) & 0xFFFF
                data[2:4] = seq.to_bytes(2, "big")
                data[4:8] = ((ts + loop * clip.duration_ticks) & 0xFFFFFFFF).to_bytes(4, "big")
                out.sendto(data, target)
                i += 1
            with sent.get_lock():
                sent.value = loop * count + i
        loop += 1
    out.close()
