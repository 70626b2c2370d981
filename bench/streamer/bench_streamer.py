"""One 4 Mbit/s stream to 1, 5 and 20 aiortc viewers: the streamer's CPU per viewer and the delay
it adds between an RTP packet's arrival and its departure to each viewer (p50, p99).

Delays come from a packet capture on loopback with kernel timestamps: the restreamer's packets to
the RTP port, and the streamer's SRTP packets, whose RTP header (sequence number, SSRC 42) is in
the clear. Run as root in a network namespace (bench/streamer's CMake target does)."""
import os
import select
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests/system/streamer"))
from harness import RTP_PORT, World  # noqa: E402

ETH_P_ALL = 0x0003
PACKET_OUTGOING = 4
SO_TIMESTAMPNS = 35
WINDOW_S = 10
PER_PROCESS = 5


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def capture(seconds):
    """[(t_ns, 'in'|'out', seq)]: RTP into the RTP port, and forwarded packets with SSRC 42."""
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    s.bind(("lo", 0))
    s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 << 20)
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
            events.append((t, "out", seq))
    s.close()
    return events


def delays_us(events):
    arrived, delays = {}, []
    for t, kind, seq in events:
        if kind == "in":
            arrived[seq] = t
        elif seq in arrived:
            delays.append((t - arrived[seq]) / 1000)
    return sorted(delays)


def percentile(values, p):
    return values[min(len(values) - 1, int(len(values) * p))] if values else float("nan")


def run(viewers):
    os.environ["RESTREAMER_BITRATE"] = "4M"
    with World() as world:
        procs = []
        for first in range(0, viewers, PER_PROCESS):
            procs.append(subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "viewers.py"),
                                           str(first), str(min(PER_PROCESS, viewers - first))],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True))
        for p in procs:
            if p.stdout.readline().strip() != "ready":
                raise SystemExit("viewers failed to connect")
        time.sleep(2)
        cpu0, t0 = cpu_seconds(world.streamer.pid), time.monotonic()
        events = capture(WINDOW_S)
        cpu = (cpu_seconds(world.streamer.pid) - cpu0) / (time.monotonic() - t0)
        for p in procs:
            p.stdin.close()
            p.wait(30)
        d = delays_us(events)
        return cpu, d


def main():
    print(f"{'viewers':>7} {'CPU %':>7} {'CPU %/viewer':>12} {'packets':>8} {'p50 µs':>8} {'p99 µs':>8}")
    for n in (1, 5, 20):
        cpu, d = run(n)
        print(f"{n:>7} {cpu * 100:>7.1f} {cpu * 100 / n:>12.2f} {len(d):>8} {percentile(d, 0.5):>8.0f} "
              f"{percentile(d, 0.99):>8.0f}", flush=True)


if __name__ == "__main__":
    main()
