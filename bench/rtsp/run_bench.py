#!/usr/bin/env python3
"""Serving benchmark of the RTSP library beside gst-rtsp-server, in one run: the same Annex-B
stream (4 and 20 Mbit/s, 30 fps) to the same clients (1, 4, 16 over UDP; 1, 4 over TCP).
Reports each server's CPU (share of a core while all clients play, per client, and ours over
gst's), rtsp_tx_video time per frame (ours) and the latency from a frame's push into the server
to the receipt of its last packet, p50 and p99, for both servers.

usage: run_bench.py [BUILD_DIR] [--configs udp:1,udp:16]
       (needs ffmpeg, python3-gi and gir1.2-gst-rtsp-server-1.0)
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = [a for a in sys.argv[1:] if not a.startswith("--configs")]
BUILD = ARGS[0] if ARGS else os.environ.get("VORNAPP_BUILD", "build")
SERVER = os.path.join(BUILD, "bench", "rtsp", "rtsp_bench_server")
CLIENT = os.path.join(BUILD, "bench", "rtsp", "rtsp_bench_client")
SECONDS = 11.0        # serving time
CLIENT_SECONDS = 9.5  # each client plays this long, starting 0.5 s after the server
CPU_FROM, CPU_TO = 1.5, 9.0  # the CPU window, in seconds after the clients start
CONFIGS = [("udp", 1), ("udp", 4), ("udp", 16), ("tcp", 1), ("tcp", 4)]
for a in sys.argv[1:]:
    if a.startswith("--configs="):
        CONFIGS = [(c.split(":")[0], int(c.split(":")[1])) for c in a.split("=", 1)[1].split(",")]
port = 18800


def make_stream(tmp, mbps):
    path = os.path.join(tmp, "bench_%dM.h264" % mbps)
    rate = "%dM" % mbps
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=1280x720:rate=30", "-vf", "noise=alls=40:allf=t+u", "-frames:v", "150",
                    "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "30", "-x264-params",
                    "repeat-headers=1", "-b:v", rate, "-maxrate", rate, "-bufsize", rate, "-pix_fmt", "yuv420p",
                    "-f", "h264", path], check=True)
    return path


def cpu_seconds(pid):
    """Time on a CPU of the process's threads, to the nanosecond (the scheduler's own count)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def pct(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, len(values) * p // 100)]


def run(kind, stream, transport, count, tmp):
    global port
    port += 1
    push_log = os.path.join(tmp, "push.log")
    if os.path.exists(push_log):
        os.remove(push_log)
    if kind == "ours":
        cmd = [SERVER, stream, str(port), str(count), str(SECONDS), push_log]
    else:
        cmd = ["/usr/bin/python3", os.path.join(HERE, "gst_bench_server.py"), stream, str(port), str(SECONDS), push_log]
    server = subprocess.Popen(cmd, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    time.sleep(0.5)
    udp, tcp = (count, 0) if transport == "udp" else (0, count)
    client = subprocess.Popen([CLIENT, "127.0.0.1:%d/usb/0" % port, str(udp), str(tcp), str(CLIENT_SECONDS), "10"],
                              stdout=subprocess.PIPE, text=True)
    # CPU of the serving process while every client plays, start-up left out.
    time.sleep(CPU_FROM)
    cpu0, t0 = cpu_seconds(server.pid), time.monotonic()
    time.sleep(CPU_TO - CPU_FROM)
    cpu = (cpu_seconds(server.pid) - cpu0) / (time.monotonic() - t0)
    out = client.communicate(timeout=60)[0]
    err = server.communicate(timeout=30)[1]
    push = {}
    with open(push_log) as f:
        for line in f:
            k, t = line.split()
            push[int(k)] = int(t)
    lat, frames = [], {}
    for line in out.splitlines():
        c, k, t = (int(x) for x in line.split())
        if k in push:
            lat.append((t - push[k]) / 1000.0)
            frames[c] = frames.get(c, 0) + 1
    tx = "-"
    for part in err.split():
        if part.startswith("p50_us="):
            tx = part[7:]
        if part.startswith("p99_us="):
            tx += "/" + part[7:]
    return tx, pct(lat, 50), pct(lat, 99), sum(frames.values()) / max(1, count), cpu


def main():
    for tool in (SERVER, CLIENT):
        if not os.path.exists(tool):
            print("missing %s: build first" % tool)
            return 1
    print("%-9s %-8s | %-19s %-19s %-6s | %-22s %-18s %-7s | %-18s %-7s" % (
        "stream", "clients", "ours CPU % (/client)", "gst CPU % (/client)", "x gst", "ours tx_video us p50/p99",
        "ours latency ms", "frames", "gst latency ms", "frames"))
    with tempfile.TemporaryDirectory() as tmp:
        for mbps in (4, 20):
            stream = make_stream(tmp, mbps)
            for transport, count in CONFIGS:
                tx, o50, o99, of, ocpu = run("ours", stream, transport, count, tmp)
                _, g50, g99, gf, gcpu = run("gst", stream, transport, count, tmp)
                print("%-9s %-8s | %6.2f (%6.3f)      %6.2f (%6.3f)      %-6.2f | %-22s %7.2f / %-8.2f %-7.0f | "
                      "%7.2f / %-8.2f %-7.0f" % (
                          "%d Mbit/s" % mbps, "%d %s" % (count, transport), ocpu * 100, ocpu * 100 / count,
                          gcpu * 100, gcpu * 100 / count, ocpu / gcpu if gcpu else float("nan"), tx, o50, o99, of,
                          g50, g99, gf), flush=True)
    print("CPU: share of a core of the serving process while all clients play; x gst: ours over gst's")
    print("latency: from the frame's push into the server to the receipt of its last packet (marker), all clients")
    return 0


if __name__ == "__main__":
    sys.exit(main())
