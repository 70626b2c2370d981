"""Camera shot, log archive and Starlink status: fake camera-shot scripts (a JPEG; nothing; a line
with "<&"; an earlier shot present), the simulated board's own script against the camera program's
RTSP stream, the archive listed with `unzip -l` beside foreign files that survive, and the status
query to a local gRPC terminal."""
import base64
import json
import os
import re
import stat
import subprocess
import threading
import time

from harness import BUILD, IMEI, SOURCE, Unit, check, curl, port_open, run_cases, wait_for

unit = None
JPEG = None


def make_jpeg(path):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v",
                    "1", "-y", path], check=True)
    with open(path, "rb") as f:
        return f.read()


def install_script(body):
    path = unit.path("opt/vornapp/scripts/camerashot.sh")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def placeholder_text(r):
    m = re.search(rb'font-size="16">(.*)\n\t\t\t</text>\n\t\t</svg>$', r.body, re.S)
    return m.group(1).decode() if m else None


def camshot():
    shot = unit.path("tmp/vornapp/camerashot.jpg")
    args_file = unit.path("camshot.args")
    install_script(f'printf "%s\\n" "$@" > {args_file}\ncp {unit.path("picture.jpg")} "$2"\n')
    r = curl("/api/camshot")
    check(r.status == 200 and r.header("Content-Type") == "image/jpeg" and r.body == JPEG, "a shot answers its JPEG")
    with open(args_file) as f:
        args = f.read().splitlines()
    check(args == [unit.path("tmp/vornapp/camera.sdp"), shot, "10"], f"the script's arguments: {args}")

    cases = [
        # script body, the placeholder's text
        ("exit 1\n", ""),
        ("echo 'first line'\necho 'no camera <&> \"here\"'\nexit 2\n", "no camera &lt;&amp;&gt; &quot;here&quot;"),
        ("echo 'wrote nothing'\n: > \"$2\"\n", "wrote nothing"),  # an empty file is no picture
    ]
    for body, text in cases:
        with open(shot, "wb") as f:
            f.write(JPEG)  # an earlier shot is there: it must not stand in for this one
        install_script(body)
        r = curl("/api/camshot")
        check(r.status == 200 and r.header("Content-Type") == "image/svg+xml", f"{body!r}: {r.header('Content-Type')}")
        check(placeholder_text(r) == text, f"{body!r}: placeholder text {placeholder_text(r)!r}")
        check(r.body.startswith(b'\n\t\t<svg width="400" height="300" xmlns="http://www.w3.org/2000/svg">'),
              f"{body!r}: {r.body[:80]!r}")


def board_script():
    """The simulated board's script takes a frame of the camera program's RTSP stream."""
    subprocess.run([os.path.join(SOURCE, "sim/camera/make-frames"), unit.path("frames"), "320x240", "30"],
                   check=True)
    board = unit.read_json("opt/vornapp/board.json")
    board["cameraReplayPath"] = unit.path("frames")
    unit.write_json("opt/vornapp/board.json", board)
    subprocess.run([f"{BUILD}/sim/board/vornapp-sim-board", "--keep-settings"], env=unit.env, check=True,
                   stdout=subprocess.DEVNULL)  # lays the board's own script out again
    unit.write_json("opt/vornapp/board.json", board)
    r = curl("/api/camshot")  # no camera program yet
    check(r.header("Content-Type") == "image/svg+xml" and "rtsp://127.0.0.1:554/usb/0" in (placeholder_text(r) or ""),
          f"no stream: {placeholder_text(r)!r}")
    capture = subprocess.Popen([f"{BUILD}/capture/vornapp-capture"], env=unit.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: port_open(554), 30, "the camera program's RTSP server")
        r = curl("/api/camshot", timeout=30)
        check(r.header("Content-Type") == "image/jpeg" and r.body[:2] == b"\xff\xd8" and len(r.body) > 1000,
              f"the board's script: {r.header('Content-Type')} {r.body[:60]!r}")
    finally:
        capture.terminate()
        capture.wait()


def logs_archive():
    logs, tmp = unit.path("var/log/vornapp"), unit.path("tmp")
    for name, text in (("a.log", "alpha\n"), ("b.log", "beta\n" * 1000), ("notes.txt", "not a log\n")):
        with open(os.path.join(logs, name), "w") as f:
            f.write(text)
    for name in ("messages", "messages.1"):
        with open(unit.path("var/log/" + name), "w") as f:
            f.write("kernel: " + name + "\n")
    foreign = ["foreign.zip", "backup.tar", "data.gz", "logs_20200101_000000_12345.zip", "logs_old.zip"]
    for name in foreign + [f"logs_20200101_000000_{IMEI}.zip"]:
        with open(os.path.join(tmp, name), "w") as f:
            f.write("x")

    r = curl("/api/logsArchive")
    answer = r.json()
    check(r.status == 200 and answer["error"] == "" and answer["mimeType"] == "application/zip",
          f"archive answer: {r.status} {json.dumps(answer)[:200]}")
    check(re.fullmatch(rf"logs_\d{{8}}_\d{{6}}_{IMEI}", answer["fileName"]) is not None, f"name {answer['fileName']}")
    check(answer["fileSize"] == len(answer["base64"]) + 1, "fileSize is the encoder's length, its zero counted")
    zip_path = os.path.join(tmp, answer["fileName"] + ".zip")
    with open(zip_path, "rb") as f:
        check(base64.b64decode(answer["base64"]) == f.read(), "base64 is the archive")
    listing = subprocess.run(["unzip", "-Z1", zip_path], stdout=subprocess.PIPE, check=True).stdout.decode().split()
    wanted = {f"{IMEI}/var/log/vornapp/{n}" for n in ("a.log", "b.log", "reroveri.log")} | \
        {f"{IMEI}/var/log/messages", f"{IMEI}/var/log/messages.1"}
    check(set(listing) == wanted, f"archive entries {listing}")
    check(subprocess.run(["unzip", "-l", zip_path], stdout=subprocess.DEVNULL).returncode == 0, "unzip -l reads it")
    left = sorted(os.listdir(tmp))
    check(all(name in left for name in foreign), f"foreign files survive: {left}")
    check(f"logs_20200101_000000_{IMEI}.zip" not in left, "the server's earlier archive is removed")

    results = []
    threads = [threading.Thread(target=lambda: results.append(curl("/api/logsArchive"))) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check([r.status for r in results] == [200] * 3, f"archives at once: {[r.status for r in results]}")
    own = [n for n in os.listdir(tmp) if re.fullmatch(rf"logs_\d{{8}}_\d{{6}}_{IMEI}\.zip", n)]
    latest = max(r.json()["fileName"] for r in results) + ".zip"
    check(own == [latest], f"one after the other: the last archive alone stays: {own}")


def starlink():
    reply = {"dishGetStatus": {"deviceInfo": {"id": "ut-7"}, "gpsStats": {"gpsSats": 11}}}
    terminal = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "platform/common/starlink/tests/grpc_device_peer.py"),
                                 "--schema", f"{BUILD}/platform/common/generated", "--reply", json.dumps(reply)],
                                stdout=subprocess.PIPE, text=True)
    try:
        port = int(terminal.stdout.readline().split()[1])
        with Unit(settings={"starlinkSettings": {"address": f"127.0.0.1:{port}"}}):
            r = curl("/api/tools/starlink/status")
            answer = r.json()
            check(r.status == 200 and answer["error"] == 0, f"status: {r.status} {answer}")
            echoed = json.loads("".join(answer["echo"]))
            check(echoed["dishGetStatus"]["deviceInfo"]["id"] == "ut-7" and
                  echoed["dishGetStatus"]["gpsStats"]["gpsValid"] is False, f"the reply with defaults: {echoed}")
            request = terminal.stdout.readline().strip()
            check(request == 'REQUEST {"get_status":{}}', f"the request the terminal decoded: {request}")
    finally:
        terminal.terminate()
        terminal.wait()


def with_unit(case):
    """The case on a unit of its own."""
    def run():
        global unit, JPEG
        unit = Unit()
        try:
            JPEG = make_jpeg(unit.path("picture.jpg"))
            case()
        finally:
            unit.close()
    return run


def main():
    run_cases([("camera shot", with_unit(camshot)), ("log archive", with_unit(logs_archive)),
               ("board's camera-shot script", with_unit(board_script)), ("starlink", starlink)])


if __name__ == "__main__":
    main()
