"""vornapp-capture as a process on a simulated board with the replay camera, against real RTSP
clients (ffprobe, GStreamer). One case per run; each runs in a network namespace of its own."""
import fcntl
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from board_root import BoardRoot, fail, run  # noqa: E402
from waits import port_open  # noqa: E402

BUILD = os.environ["VORNAPP_BUILD"]
SOURCE = os.environ["VORNAPP_SOURCE"]
CAPTURE = os.path.join(BUILD, "capture", "vornapp-capture")
PORT = 8554
URL = f"rtsp://127.0.0.1:{PORT}/usb/0"


class Board(BoardRoot):
    """A simulated board with settings, board facts and the replay camera's frames."""

    def __init__(self, camera=None, backend="replay", frames="1280x720", noise=False):
        super().__init__("capture")
        self.frames = self.path("frames")
        if frames:
            make_frames(self.frames, frames, noise)
        self.edit("/opt/vornapp/board.json", {"cameraBackend": backend,
                                              "cameraReplayPath": self.frames if frames else ""})
        self.edit("/opt/vornapp/settings.json", {"camUrl": URL, "cameraSettings": camera or {}})
        self.proc = None

    def start(self, *args, port=PORT):
        self.proc = self.spawn([CAPTURE, "-v", *args], out="capture.out")
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.proc.poll() is not None:
                fail(f"vornapp-capture ended with {self.proc.returncode}:\n{self.text()}")
            if port_open(port):
                return
            time.sleep(0.1)
        fail("vornapp-capture does not listen within 30 s")

    def run(self, *args, timeout=30):
        """Runs the program to its end; its exit code."""
        try:
            return subprocess.run([CAPTURE, *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=timeout, text=True)
        except subprocess.TimeoutExpired:
            fail(f"vornapp-capture {' '.join(args)} did not end within {timeout} s")

    def text(self):
        return self.read_all("var/log/vornapp/vornapp-capture.log", "capture.out")

    def wait_text(self, text, timeout=30):
        deadline = time.time() + timeout
        while text not in self.text():
            if time.time() > deadline:
                fail(f"no '{text}' within {timeout} s:\n{self.text()[-2000:]}")
            time.sleep(0.1)

    def close_program(self):
        if self.proc:
            self.stop_process(self.proc, timeout=5)


def make_frames(folder, size, noise):
    script = os.path.join(SOURCE, "sim", "camera", "make-frames")
    subprocess.run([script, folder, size, "60"] + (["noise"] if noise else []), check=True)


def ffprobe(*args, timeout=30):
    r = subprocess.run(["ffprobe", "-v", "error", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=timeout)
    if r.returncode != 0:
        fail(f"ffprobe {' '.join(args)}: {r.stderr}")
    return r.stdout


def packets(transport, count):
    """(pts seconds, size, key) of the first `count` video packets a client receives. The encoders
    may fall behind the camera on a loaded machine, so this waits for the packets, however long
    they take within a generous bound, instead of reading for a fixed time."""
    out = ffprobe("-rtsp_transport", transport, "-select_streams", "v", "-show_entries",
                  "packet=pts_time,size,flags", "-of", "csv=p=0", "-read_intervals", f"%+#{count}", URL,
                  timeout=90)
    rows = []
    for line in out.splitlines():
        parts = line.split(",")
        if len(parts) >= 3:  # the first packet may come before the time base is known: no pts
            rows.append((None if parts[0] in ("", "N/A") else float(parts[0]), int(parts[1]), "K" in parts[2]))
    if len(rows) < count:
        fail(f"{len(rows)} of {count} packets before the stream ended")
    return rows


def describe():
    s = socket.create_connection(("127.0.0.1", PORT), timeout=5)
    s.sendall(f"DESCRIBE {URL} RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n\r\n".encode())
    data = b""
    deadline = time.time() + 5
    while time.time() < deadline:
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = [int(l.split(b":")[1]) for l in head.split(b"\r\n") if l.lower().startswith(b"content-length")]
        if length and len(body) >= length[0]:
            break
    s.close()
    return data.decode(errors="replace")


def case_stream(codec, transport):
    with Board({"codec": codec, "inputFormat": "MJPG", "preset": "720p"}) as board:
        board.start()
        info = ffprobe("-rtsp_transport", transport, "-select_streams", "v", "-show_entries",
                       "stream=codec_name,profile,width,height", "-of", "json", URL)
        stream = json.loads(info)["streams"][0]
        want = "h264" if codec == "H264" else "hevc"
        if stream["codec_name"] != want or (stream["width"], stream["height"]) != (1280, 720):
            fail(f"stream {stream}")
        if stream.get("profile") != "Main":
            fail(f"profile {stream.get('profile')}")
        rows = packets(transport, 90)
        keys = [i for i, r in enumerate(rows) if r[2]]
        gaps = {b - a for a, b in zip(keys, keys[1:])}
        if len(keys) < 3 or gaps != {30}:
            fail(f"key frames at {keys} of {len(rows)} packets")
        pts = [r[0] for r in rows if r[0] is not None]
        if any(r[1] <= 0 for r in rows) or len(pts) < len(rows) - 1 or any(b <= a for a, b in zip(pts, pts[1:])):
            fail(f"empty packets or time stamps missing or not rising: {rows}")
        sdp = describe()
        sets = ["sprop-parameter-sets="] if codec == "H264" else ["sprop-vps=", "sprop-sps=", "sprop-pps="]
        if not sdp.startswith("RTSP/1.0 200") or not all(s in sdp for s in sets):
            fail(f"DESCRIBE without parameter sets:\n{sdp}")


def case_gst(codec, transport):
    with Board({"codec": codec, "inputFormat": "YUYV", "preset": "480p"}, frames=None) as board:
        board.start()
        depay, parse, dec = ("rtph264depay", "h264parse", "avdec_h264") if codec == "H264" else \
            ("rtph265depay", "h265parse", "avdec_h265")
        cmd = ["gst-launch-1.0", "-q", "rtspsrc", f"location={URL}", f"protocols={transport}", "latency=0", "!",
               depay, "!", parse, "!", dec, "!", "video/x-raw,width=640,height=480", "!", "fakesink",
               "num-buffers=60"]
        try:
            r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=40)
        except subprocess.TimeoutExpired:
            fail("GStreamer decoded fewer than 60 frames in 40 s")
        if r.returncode != 0:
            fail(f"gst-launch: {r.stdout}")


def write_record(board, valid, available, incoming=0):
    path = board.path("/tmp/vornapp/abr.lock")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        os.pwrite(fd, struct.pack("<Bii", valid, available, incoming), 0)
        os.ftruncate(fd, 9)
    finally:
        os.close(fd)


def rate_kbps(count=90):
    """The encoder's rate from the sizes of the frames: its rate control spends the bit rate over
    the nominal 30 frames a second, whatever pace a loaded machine keeps."""
    rows = packets("tcp", count)[count // 4:]  # past the rate control's settling
    return sum(r[1] for r in rows) * 8 * 30 / 1000 / len(rows)


def wait_rate(low, high, what, timeout=60):
    """Measures until the rate lies within (low, high): the listener applies a record when it comes
    to it. Fails with the last figures after the time-out."""
    seen = []
    deadline = time.time() + timeout
    while True:
        seen.append(round(rate_kbps()))
        if low < seen[-1] < high:
            return seen[-1]
        if time.time() > deadline:
            fail(f"{what}: kbit/s {seen}, want {low} to {high}")


def case_bitrate():
    with Board({"codec": "H264", "inputFormat": "MJPG", "preset": "480p", "abr": True,
                "minBitrate": 400, "maxBitrate": 3000}, frames="640x480", noise=True) as board:
        board.start()
        full = wait_rate(2000, 3600, "the maximum")
        write_record(board, 1, 1000, 900)  # 900 kbit/s
        mid = wait_rate(600, 1200, "available 1000")
        write_record(board, 1, 100, 90)  # below the minimum: 400
        low = wait_rate(250, 550, "available 100")
        write_record(board, 0, 100, 90)  # not valid: back to the maximum
        back = wait_rate(2000, 3600, "a record not valid")
        print(f"kbit/s: max {full}, 900 -> {mid}, min {low}, valid 0 -> {back}")
        if "Available: 1000 kbps" not in board.text():
            fail("no bitrate record read in the log")


def expect_exit(result, code, text):
    if result.returncode != code or text not in result.stdout:
        fail(f"exit {result.returncode} (want {code}), '{text}' missing in:\n{result.stdout}")


def case_exits():
    # No camera at all: the kernel side finds none here.
    with Board(backend="v4l2", frames=None) as board:
        r = board.run("-p", str(PORT))
        expect_exit(r, 1, "")
        if "USB devices not found!" not in board.text():
            fail("no 'USB devices not found!'")
        expect_exit(board.run("-D", "/dev/no-camera", "-p", str(PORT)), 1, "")
        log = board.text()
        if "Selected device path: /dev/no-camera" not in log or "Error: Cannot open /dev/no-camera" not in log:
            fail("-D is not used as given")

    with Board({"inputFormat": "MJPG", "preset": "480p"}, frames="640x480") as board:
        r = board.run("--input-fmt", "BGR3", "-p", str(PORT))
        expect_exit(r, 1, "")
        if "Error: BGR3 format not found" not in board.text():
            fail("no 'BGR3 format not found'")
        # The RTSP port is taken: nothing would be served, so the program ends.
        blocker = socket.socket()
        blocker.bind(("0.0.0.0", PORT))
        blocker.listen()
        r = board.run("-p", str(PORT))
        blocker.close()
        expect_exit(r, 1, "")
        if "RTSP server cannot listen on port 8554" not in board.text():
            fail("no line for the taken port")
        # A port of 0 or less listens on 554.
        board.start("-p", "0", port=554)
        board.close_program()
        r = board.run("--fps", "many")
        if r.returncode in (0, 1) or "many" not in r.stdout:
            fail(f"bad option: exit {r.returncode}: {r.stdout}")
        r = board.run("-h")
        expect_exit(r, 0, "Allowed options")
        for text in ("--max-bitrate", "Experemental", "--padding"):
            if text not in r.stdout:
                fail(f"help lacks {text}")


def case_read_errors():
    # (the settings' frame rate, the failed reads in a row that end the program): 5 x that rate,
    # whatever --fps asks for; a rate of 0 ends it at the first failed read.
    for fps, limit in ((10, 50), (0, 1)):
        with Board({"inputFormat": "MJPG", "preset": "480p", "fps": fps}, frames="640x480") as board:
            board.start("--fps", "30")
            board.wait_text("len = ")  # a frame went through before the reads fail
            shutil.rmtree(board.frames)
            try:
                board.proc.wait(60)
            except subprocess.TimeoutExpired:
                fail(f"frame rate {fps}: still running 60 s after its frames went away")
            log = board.text()
            if board.proc.returncode != 0 or "too much errors, exiting..." not in log:
                fail(f"frame rate {fps}: exit {board.proc.returncode}:\n{log[-2000:]}")
            if f"errors: {limit} ({5 * fps})" not in log or f"errors: {limit + 1}" in log:
                fail(f"frame rate {fps}: the limit is not {limit} failed reads")


CASES = {
    "ffprobe-tcp-h264": lambda: case_stream("H264", "tcp"),
    "ffprobe-udp-h264": lambda: case_stream("H264", "udp"),
    "ffprobe-tcp-h265": lambda: case_stream("H265", "tcp"),
    "ffprobe-udp-h265": lambda: case_stream("H265", "udp"),
    "gst-tcp-h264": lambda: case_gst("H264", "tcp"),
    "gst-udp-h264": lambda: case_gst("H264", "udp"),
    "gst-tcp-h265": lambda: case_gst("H265", "tcp"),
    "gst-udp-h265": lambda: case_gst("H265", "udp"),
    "bitrate": case_bitrate,
    "exits": case_exits,
    "read-errors": case_read_errors,
}

if __name__ == "__main__":
    run(CASES[sys.argv[1]])
    print("ok")
