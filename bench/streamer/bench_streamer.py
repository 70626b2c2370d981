"""One 4 Mbit/s stream to 1, 5 and 20 aiortc viewers: the streamer's CPU per viewer and the delay
it adds between an RTP packet's arrival and its departure to each viewer (p50, p99).

Delays come from a packet capture on loopback with kernel timestamps: the restreamer's packets to
the RTP port, and the streamer's SRTP packets, whose RTP header (sequence number, SSRC 42) is in
the clear. Run as root in a network namespace (bench/streamer's CMake target does)."""
import asyncio
import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests/system/streamer"))
import websockets  # noqa: E402

from aiortc_viewer import Viewer  # noqa: E402
from harness import LOCAL_ID, RTP_PORT, World, relay_url  # noqa: E402

ETH_P_ALL = 0x0003
PACKET_OUTGOING = 4
SO_TIMESTAMPNS = 35
SO_RCVBUFFORCE = 33
WINDOW_S = 10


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


def capture(seconds):
    """[(t_ns, 'in'|viewer port, seq)]: RTP into the RTP port, and forwarded packets with SSRC 42."""
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    s.bind(("lo", 0))
    s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    s.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 256 << 20)  # past rmem_max: drop nothing
    events = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not select.select([s], [], [], 0.2)[0]:
            continue
        data, ancillary, _, address = s.recvmsg(2048, 64)
        if address[2] != PACKET_OUTGOING or len(data) < 14 + 20 + 8 + 12:
            continue
        stamp = next((struct.unpack("qq", c[2][:16]) for c in ancillary if c[1] == SO_TIMESTAMPNS), None)
        ip = data[14:]
        if ip[0] >> 4 != 4 or ip[9] != 17:
            continue
        udp = ip[(ip[0] & 15) * 4:]
        dport = struct.unpack("!H", udp[2:4])[0]
        rtp = udp[8:]
        if rtp[0] >> 6 != 2 or stamp is None:
            continue
        t = stamp[0] * 1_000_000_000 + stamp[1]
        seq = struct.unpack("!H", rtp[2:4])[0]
        ssrc = struct.unpack("!I", rtp[8:12])[0]
        if dport == RTP_PORT:
            events.append((t, "in", seq))
        elif ssrc == 42 and not 72 <= (rtp[1] & 0x7F) <= 79:  # RTCP types 200 to 207
            events.append((t, dport, seq))
    s.close()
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


async def drain(viewer, kind):
    while kind not in viewer.tracks:
        await asyncio.sleep(0.05)
    while True:
        await viewer.tracks[kind].recv()


async def measure(world, count):
    """Connects `count` viewers over one relay connection (the relay pairs one connection per
    name), keeps their tracks drained, and captures while they watch."""
    await world.ready()
    async with websockets.connect(relay_url("GS" + LOCAL_ID, LOCAL_ID)) as ws:
        viewers = []
        for i in range(count):
            viewer = Viewer(f"bench-{i}")
            await viewer.connect(ws, timeout=60)
            viewers.append(viewer)
        tasks = [asyncio.ensure_future(drain(v, k)) for v in viewers for k in ("video", "audio")]
        await asyncio.gather(*(v.frames("video", 5, timeout=60) for v in viewers))
        await asyncio.sleep(2)
        cpu0, t0, drops0 = cpu_seconds(world.streamer.pid), time.monotonic(), rtp_drops()
        events = await asyncio.get_running_loop().run_in_executor(None, capture, WINDOW_S)
        cpu = (cpu_seconds(world.streamer.pid) - cpu0) / (time.monotonic() - t0)
        drops = rtp_drops() - drops0
        for t in tasks:
            t.cancel()
        for v in viewers:
            await v.close()
    arrivals = sum(1 for e in events if e[1] == "in")
    return cpu, delays_us(events), arrivals, drops


def run(viewers):
    os.environ["RESTREAMER_BITRATE"] = "4M"
    with World() as world:
        return asyncio.run(measure(world, viewers))


def main():
    print(f"{'viewers':>7} {'CPU %':>7} {'CPU %/viewer':>12} {'in':>6} {'dropped':>7} {'sent':>7} "
          f"{'p50 µs':>8} {'p99 µs':>8}")
    for n in (1, 5, 20):
        cpu, d, arrivals, drops = run(n)
        print(f"{n:>7} {cpu * 100:>7.1f} {cpu * 100 / n:>12.2f} {arrivals:>6} {drops:>7} {len(d):>7} "
              f"{percentile(d, 0.5):>8.0f} {percentile(d, 0.99):>8.0f}", flush=True)


if __name__ == "__main__":
    main()
