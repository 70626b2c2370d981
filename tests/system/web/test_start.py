"""Start and stop of reroveri on the simulated board: the Wi-Fi name rule, the services journal at
start and on the restart route, the root's /opt opened, the command line, and the signals."""
import os
import signal
import stat
import subprocess
import time

from harness import BUILD, Unit, check, curl, run_cases

AT_START = ["S86vornapp-starlink restart", "S80dnsmasq restart"]
MANAGED_STOP = [f"{s} stop" for s in ("S82vornapp-capture", "_S83streamer", "_S84vornapp",
                                      "S82ffmpeg-rtsp-restreamer", "S86vornapp-sms", "S86vornapp-starlink")]


def wifi_name():
    for stored, suffixed in (("VORNAPP", True), ("VORNAPP-home", False), ("vornapp", False)):
        with Unit(settings={"wifiSettings": {"ssid": stored, "channel": 3}}) as unit:
            wifi = unit.read_json("opt/vornapp/settings.json")["wifiSettings"]
            if suffixed:
                check(len(wifi["ssid"]) == 12 and wifi["ssid"].startswith("VORNAPP-") and
                      all(c in "0123456789ABCDEF" for c in wifi["ssid"][8:]), f"default gains a suffix: {wifi}")
            else:
                check(wifi["ssid"] == stored, f"{stored!r} stays: {wifi}")
            check(wifi["channel"] == 3, "the other Wi-Fi fields stay")
            check(unit.journal() == AT_START, f"{stored}: services at start: {unit.journal()}")
            if suffixed:
                unit.stop()
                unit.start()
                again = unit.read_json("opt/vornapp/settings.json")["wifiSettings"]["ssid"]
                check(again == wifi["ssid"], f"a second start keeps the name: {again}")


def restart_route():
    with Unit() as unit:
        started = time.monotonic()
        r = curl("/api/restart", method="POST", timeout=30)
        waited = time.monotonic() - started
        check(r.status == 200 and r.json() == {"error": 0}, f"restart: {r.status} {r.body!r}")
        check(waited >= 6, f"the answer comes after 6 s: {waited:.1f} s")
        check(unit.journal() == AT_START + MANAGED_STOP + ["_S84vornapp restart"], f"journal {unit.journal()}")

        with open(unit.path("etc/init.d/_S84vornapp"), "a") as f:
            f.write("exit 3\n")
        r = curl("/api/restart", timeout=30)
        check(r.json() == {"error": 3}, f"a failing restart gives its code: {r.body!r}")


def opt_opened():
    unit = Unit(start=False)
    try:
        secret = unit.path("opt/vornapp/private.conf")
        with open(secret, "w") as f:
            f.write("x")
        os.chmod(secret, 0o600)
        outside = unit.path("tmp/vornapp/keep")
        with open(outside, "w") as f:
            f.write("x")
        os.chmod(outside, 0o600)
        unit.start()
        check(stat.S_IMODE(os.stat(secret).st_mode) == 0o755, "the root's /opt is opened to 755")
        check(stat.S_IMODE(os.stat(outside).st_mode) == 0o600, "nothing outside the root's /opt is touched")
    finally:
        unit.close()


def command_line():
    help_out = subprocess.run([f"{BUILD}/web/reroveri", "--help"], stdout=subprocess.PIPE, text=True)
    check(help_out.returncode == 0 and "Allowed options" in help_out.stdout and "--skip-validate" in help_out.stdout,
          f"--help: {help_out.returncode} {help_out.stdout!r}")
    bad = subprocess.run([f"{BUILD}/web/reroveri", "--no-such"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(bad.returncode not in (0, 1), f"an unknown option ends with CLI11's code: {bad.returncode}")


def signals():
    for sig in (signal.SIGTERM, signal.SIGINT):
        with Unit() as unit:
            code = unit.stop(sig)
            check(code == 0, f"{sig.name}: exit code {code}")
            check(f"Exit with code: " in unit.log() and f"({int(sig)})" in unit.log(), f"{sig.name}: the exit line")
            check("Server stopped" in unit.log(), f"{sig.name}: the server was destroyed")
    with Unit() as unit:
        unit.proc.send_signal(signal.SIGSEGV)
        check(unit.proc.wait(15) == -signal.SIGSEGV, "SIGSEGV is not taken for an orderly stop")


def port_taken():
    with Unit(), Unit(start=False) as second:
        code = subprocess.run([f"{BUILD}/web/reroveri"], env=second.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30).returncode
        check(code == 1, f"a server that cannot listen ends with 1: {code}")
        check("Failed to start CivetWeb server" in second.log(), "the reason is logged")


if __name__ == "__main__":
    run_cases([("Wi-Fi name", wifi_name), ("restart route", restart_route), ("/opt opened", opt_opened),
               ("command line", command_line), ("signals", signals), ("port taken", port_taken)])
