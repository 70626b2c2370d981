"""The streamer under load: one 4 Mbit/s 720p30 H.264 stream to 1, 10, 50, 100 and 150 viewers.

For each count it prints the streamer's CPU per viewer-second beside the floor of the same run
(rtc_bench_forward --floor: libsrtp2's protect with the viewers' SRTP profile, AES-CM with
HMAC-SHA1, and one loopback datagram per packet, at the clip's packet rate) and the ratio, the RTP packets that came in and those the kernel dropped at the
streamer's RTP socket (input lost for everyone), the share of the video packets the viewers
received, and the delay the streamer adds between a packet's arrival and its departure to a
viewer (p50, p99; from kernel timestamps of a capture on loopback, for up to 8 viewers spread over
the list; the RTP header of SRTP is in the clear). CPU is measured first, the capture runs after.
"load" is the machine's load average at the end of the row: the viewers' share and the delays
suffer when the machine has fewer free cores than the viewers' processes and the streamer need.

The input is a clip replayed at its timestamps (rtp_clip.py); the viewers count packets only
(counting_viewer.py). The board has no camera LED here, so its writer's cost is not in the figures.
Run as root in a network namespace (bench/streamer's CMake target does).

usage: bench_streamer.py [--viewers 1,10,50,100,150] [--profile DIR]
  --profile DIR  records the streamer with perf during each window into DIR/perf-N.data and
                 prints where its time went
"""
import argparse
import asyncio
import ctypes
import json
import multiprocessing
import os
import re
import select
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "../../tests/system/streamer"))
import websockets  # noqa: E402

import counting_viewer  # noqa: E402
import perf_breakdown  # noqa: E402
import rtp_clip  # noqa: E402
from harness import BUILD, LOCAL_ID, RTP_PORT, World, relay_url  # noqa: E402

ETH_P_ALL = 0x0003
SO_TIMESTAMPNS = 35
SO_RCVBUFFORCE = 33
SO_ATTACH_FILTER = 26
WINDOW_S = 10
CAPTURE_S = 5
VIEWERS_PER_WORKER = 20
SAMPLED_VIEWERS = 8


def cpu_seconds(pid):  # user + system time of the process
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rtp_drops():
    """Datagrams the kernel dropped at the streamer's RTP socket (its receive buffer was full)."""
    with open("/proc/net/udp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == RTP_PORT:
                return int(fields[-1])
    return 0


class SockFilter(ctypes.Structure):
    _fields_ = [("code", ctypes.c_uint16), ("jt", ctypes.c_uint8), ("jf", ctypes.c_uint8),
                ("k", ctypes.c_uint32)]


class SockFprog(ctypes.Structure):
    _fields_ = [("len", ctypes.c_uint16), ("filter", ctypes.POINTER(SockFilter))]


def port_filter(ports):
    """Classic BPF: outgoing IPv4 UDP to one of the ports; the kernel drops everything else, so the
    capture keeps up however many viewers there are."""
    ports = list(ports)
    drop = 8 + len(ports)
    accept = drop + 1
    prog = [(0x20, 0, 0, 0xFFFFF004),  # ld packet type
            (0x15, 0, drop - 2, 4),  # outgoing?
            (0x28, 0, 0, 12), (0x15, 0, drop - 4, 0x0800),  # IPv4?
            (0x30, 0, 0, 23), (0x15, 0, drop - 6, 17),  # UDP?
            (0xB1, 0, 0, 14), (0x48, 0, 0, 16)]  # x = IP header length; destination port
    for i, port in enumerate(ports):
        prog.append((0x15, accept - (9 + i), 0, port))
    prog += [(0x06, 0, 0, 0), (0x06, 0, 0, 0xFFFF)]
    array = (SockFilter * len(prog))(*[SockFilter(*f) for f in prog])
    return array, SockFprog(len(prog), array)


def capture(seconds, ports):
    """[(t_ns, port, seq)] of RTP into the RTP port and of video (SSRC 42) to the sampled viewers."""
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    s.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 64 << 20)
    array, prog = port_filter([RTP_PORT, *ports])
    s.setsockopt(socket.SOL_SOCKET, SO_ATTACH_FILTER, ctypes.string_at(ctypes.addressof(prog), ctypes.sizeof(prog)))
    s.bind(("lo", 0))
    s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    s.setblocking(False)
    while True:  # what came before the filter
        try:
            s.recv(65536)
        except BlockingIOError:
            break
    events = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not select.select([s], [], [], 0.2)[0]:
            continue
        while True:
            try:
                data, ancillary, _, _ = s.recvmsg(128, 64)
            except BlockingIOError:
                break
            stamp = next((struct.unpack("qq", c[2][:16]) for c in ancillary if c[1] == SO_TIMESTAMPNS), None)
            ip = data[14:]
            if len(ip) < 20 or stamp is None:
                continue
            udp = ip[(ip[0] & 15) * 4:]
            if len(udp) < 20:
                continue
            dport = struct.unpack("!H", udp[2:4])[0]
            rtp = udp[8:]
            if rtp[0] >> 6 != 2:
                continue
            seq = struct.unpack("!H", rtp[2:4])[0]
            ssrc = struct.unpack("!I", rtp[8:12])[0]
            t = stamp[0] * 1_000_000_000 + stamp[1]
            if dport == RTP_PORT:
                events.append((t, "in", seq))
            elif ssrc == 42 and not 72 <= (rtp[1] & 0x7F) <= 79:  # not RTCP (types 200 to 207)
                events.append((t, dport, seq))
    s.close()
    del array
    return events


def delays_us(events):
    """Arrival to first departure per viewer; retransmissions after a NACK do not count."""
    arrived, sent, delays = {}, set(), []
    for t, where, seq in events:
        if where == "in":
            arrived[seq] = t
        elif seq in arrived and (where, seq) not in sent:
            sent.add((where, seq))
            delays.append((t - arrived[seq]) / 1000)
    return sorted(delays)


def percentile(values, p):
    return values[min(len(values) - 1, int(len(values) * p))] if values else float("nan")


def floor_ms_per_viewer_second(clip):
    """rtc_bench_forward's protect + datagram per packet, at the clip's packet rate and size, with
    the SRTP profile that the viewers (aiortc) negotiate."""
    size = sum(len(p) for _, p in clip.packets) // len(clip.packets)
    out = subprocess.run([os.path.join(BUILD, "bench/rtc/rtc_bench_forward"), "--floor", str(size),
                          "aes_cm_sha1_80"], capture_output=True, text=True, check=True).stdout
    us = float(re.search(r"protect_send_us=([0-9.]+)", out).group(1))
    return us * clip.packets_per_second / 1000


class Workers:
    """Viewer processes and the signalling between them and the relay connection."""

    def __init__(self, count):
        ctx = multiprocessing.get_context("spawn")
        self.conns, self.procs = [], []
        for _ in range(count):
            parent, child = ctx.Pipe()
            proc = ctx.Process(target=counting_viewer.worker, args=(child,), daemon=True)
            proc.start()
            self.conns.append(parent)
            self.procs.append(proc)
        self.replies = asyncio.Queue()
        self.ports = {}  # viewer id -> its candidate's port

    def attach(self, ws):
        loop = asyncio.get_running_loop()
        for conn in self.conns:
            loop.add_reader(conn.fileno(), self._on_message, conn, ws)

    def _on_message(self, conn, ws):
        try:
            message = conn.recv()
        except EOFError:  # the worker has gone
            asyncio.get_running_loop().remove_reader(conn.fileno())
            return
        if message[0] == "signal":
            body = json.loads(message[1])
            if body.get("type") == "answer":
                found = re.search(r"a=candidate:\S+ 1 udp \d+ 127\.0\.0\.1 (\d+) typ host", body["sdp"])
                if found:
                    self.ports[body["id"]] = int(found.group(1))
            asyncio.ensure_future(ws.send(message[1]))
        else:
            self.replies.put_nowait(message)

    async def ask(self, message, reply):
        for conn in self.conns:
            conn.send(message)
        out = []
        while len(out) < len(self.conns):
            got = await self.replies.get()
            if got[0] == reply:
                out.append(got)
        return out

    def close(self):
        loop = asyncio.get_running_loop()
        for conn in self.conns:
            loop.remove_reader(conn.fileno())
        for proc in self.procs:
            proc.join(10)
            if proc.is_alive():
                proc.kill()


async def measure(world, count, clip_stats, profile):
    await world.ready()
    workers = Workers(max(1, (count + VIEWERS_PER_WORKER - 1) // VIEWERS_PER_WORKER))
    async with websockets.connect(relay_url("GS" + LOCAL_ID, LOCAL_ID), max_size=None) as ws:
        workers.attach(ws)
        by_id = {}
        for i in range(count):
            by_id[f"bench-{i}"] = i % len(workers.conns)

        async def route_offers():
            async for text in ws:
                body = json.loads(text)
                if body.get("type") == "offer" and body.get("id") in by_id:
                    workers.conns[by_id[body["id"]]].send(("offer", body["id"], body))

        router = asyncio.ensure_future(route_offers())
        for w, conn in enumerate(workers.conns):
            conn.send(("connect", [vid for vid, k in by_id.items() if k == w]))
        connected = 0
        while connected < len(workers.conns):
            got = await asyncio.wait_for(workers.replies.get(), 300)
            connected += got[0] == "connected"
        deadline = time.monotonic() + 60
        while True:  # every viewer receives video
            counts = {}
            for reply in await workers.ask(("counts",), "counts"):
                counts.update(reply[1])
            if all(counts.get(vid, 0) > 0 for vid in by_id) or time.monotonic() > deadline:
                break
            await asyncio.sleep(0.5)
        await asyncio.sleep(2)
        ids = sorted(workers.ports, key=lambda v: int(v.split("-")[1]))
        step = max(1, len(ids) // SAMPLED_VIEWERS)
        sampled = [workers.ports[v] for v in ids[::step][:SAMPLED_VIEWERS]]

        perf = None
        if profile:
            perf = subprocess.Popen(["perf", "record", "-F", "999", "--call-graph", "dwarf,16384", "-p",
                                     str(world.streamer.pid), "-o", os.path.join(profile, f"perf-{count}.data"),
                                     "--", "sleep", str(WINDOW_S)], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        # CPU first, without the capture: its tap runs in the sender's context and would count.
        before = {}
        for reply in await workers.ask(("counts",), "counts"):
            before.update(reply[1])
        sent0, cpu0, t0, drops0 = clip_stats.value, cpu_seconds(world.streamer.pid), time.monotonic(), rtp_drops()
        await asyncio.sleep(WINDOW_S)
        cpu = (cpu_seconds(world.streamer.pid) - cpu0) / (time.monotonic() - t0)
        drops, sent = rtp_drops() - drops0, clip_stats.value - sent0
        after = {}
        for reply in await workers.ask(("counts",), "counts"):
            after.update(reply[1])
        if perf:
            perf.wait()
        events = await asyncio.get_running_loop().run_in_executor(None, capture, CAPTURE_S, sampled)
        received = sum(after.get(v, 0) - before.get(v, 0) for v in by_id)
        router.cancel()
        await workers.ask(("close",), "closed")
        workers.close()
    share = received / max(1, sent * count)
    return cpu, delays_us(events), sent, drops, share


def run(clip, count, profile):
    with World(restreamer=False, board={"videoLed1": None, "videoLed2": None}) as world:
        with open(world.sdp + ".tmp", "w") as f:
            f.write(clip.sdp_for_port(RTP_PORT))
        os.replace(world.sdp + ".tmp", world.sdp)
        ctx = multiprocessing.get_context("fork")
        sent, stop = ctx.Value("q", 0), ctx.Event()
        replayer = ctx.Process(target=rtp_clip.replay, args=(clip, RTP_PORT, sent, stop), daemon=True)
        replayer.start()
        try:
            return asyncio.run(measure(world, count, sent, profile))
        finally:
            stop.set()
            replayer.join(5)


def report_profile(profile, count):
    total, rows = perf_breakdown.breakdown(os.path.join(profile, f"perf-{count}.data"))
    print(f"  where the streamer's time went with {count} viewers ({total} perf samples):")
    for kind, share in rows:
        if share >= 0.5:
            print(f"    {share:5.1f}%  {kind}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewers", default="1,10,50,100,150")
    parser.add_argument("--profile")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        clip = rtp_clip.record(tmp)
        floor = floor_ms_per_viewer_second(clip)
        print(f"input: {clip.mbps:.2f} Mbit/s, {clip.packets_per_second:.0f} packets/s, 720p30 H.264; "
              f"floor (protect + datagram): {floor:.2f} ms CPU per viewer-second")
        print(f"{'viewers':>7} {'CPU %':>7} {'ms/viewer-s':>11} {'floor ms':>8} {'x floor':>7} {'in':>6} "
              f"{'dropped':>7} {'received':>8} {'p50 µs':>8} {'p99 µs':>8} {'load':>5}", flush=True)
        for n in (int(v) for v in args.viewers.split(",")):
            cpu, d, arrivals, drops, share = run(clip, n, args.profile)
            per_viewer = cpu * 1000 / n
            print(f"{n:>7} {cpu * 100:>7.1f} {per_viewer:>11.2f} {floor:>8.2f} {per_viewer / floor:>7.2f} "
                  f"{arrivals:>6} {drops:>7} {share * 100:>7.1f}% {percentile(d, 0.5):>8.0f} "
                  f"{percentile(d, 0.99):>8.0f} {os.getloadavg()[0]:>5.1f}", flush=True)
            if args.profile:
                report_profile(args.profile, n)


if __name__ == "__main__":
    main()
