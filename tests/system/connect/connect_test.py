"""vornapp-connect as a process on a simulated board: the simulated modem (its state file and
request journal), the simulated external module (cards, selection, LED, screen), and the WAN
interface joined by a veth pair to the simulated ISP (busybox udhcpd and listeners on the
reachability targets, in a network namespace of its own). The test runs in a network namespace
of its own (tests/system/in-netns) and mounts the board's udhcpc event script in a mount
namespace of its own. One case per run."""
import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import time

BUILD = os.environ["VORNAPP_BUILD"]
SOURCE = os.environ["VORNAPP_SOURCE"]
sys.path.insert(0, os.path.join(SOURCE, "sim", "isp"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "system"))
import simnet  # noqa: E402
from board_root import BoardRoot, fail, run  # noqa: E402

CONNECT = os.path.join(BUILD, "connect", "vornapp-connect")
WAN = "wwan0"
MODEM = "/dev/cdc-wdm0"
UDHCPC = f"command: udhcpc -i {WAN} -T 1 -A 3 -n -q -f"
POWER_ON_FAILED = "Modem power-on failed: asked again at the next pass"
LINE = re.compile(r"^\S+ \S+ vornapp-connect \[(\w+)\] (.*)$")


def wait(what, check, timeout=90, unit=None):
    """check()'s first true value within timeout seconds; a failure names what was awaited."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        if unit is not None and unit.proc is not None and unit.proc.poll() is not None:
            break
        time.sleep(0.1)
    fail(f"{what}: not within {timeout} s" + (unit.diagnostics() if unit else ""))


def locked(path, change):
    """Runs change on the file's bytes under its lock (the common library's flock); writes back
    what change returns, unless None."""
    with open(path, "r+b") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        data = f.read()
        out = change(data)
        if out is not None:
            f.seek(0)
            f.write(out)
            f.truncate()
        return data


def ip_json(*args):
    return json.loads(subprocess.run(["ip", "-j", *args], capture_output=True, text=True).stdout or "[]")


def wan_ipv4():
    links = ip_json("addr", "show", "dev", WAN)
    addrs = [a["local"] for a in links[0].get("addr_info", []) if a.get("family") == "inet"] if links else []
    return addrs[0] if addrs else None


def wan_up():
    links = ip_json("link", "show", "dev", WAN)
    return bool(links) and "UP" in links[0]["flags"]


class Unit(BoardRoot):
    """A simulated board, the simulated ISP, and the program."""

    def __init__(self, sims="1 2", board=None, settings=None, modem=None, wan=True):
        super().__init__("connect", "--sims", sims)
        self.proc = self.isp = None
        self.edit("/opt/vornapp/board.json", board or {})
        self.edit("/opt/vornapp/settings.json", {"externalModuleSettings": settings or {}})
        if modem:
            self.modem(modem)
        self.targets = self.read_json("/opt/vornapp/board.json")["reachabilityTargets"]
        self.module = self.path("/sys/i2c-sim/i2c-1")
        self.log = self.path("/var/log/vornapp/vornapp-connect.log")
        self.isp = simnet.Isp(self.path("/isp"), self.targets)
        if wan:
            simnet.join_wan(self.isp, WAN)

    def start(self, *args, prefix=()):
        self.proc = self.spawn([*prefix, CONNECT, "-v", *args], out="connect.out")

    def stop(self, timeout=30):
        """SIGTERM; the exit code once the program has ended."""
        code = self.stop_process(self.proc, timeout=timeout)
        if code is None:
            fail(f"no exit within {timeout} s of SIGTERM" + self.diagnostics())
        return code

    def close(self, failed=None):
        """The program first, then the ISP it may still be talking to, then the folder."""
        for proc in self.procs:
            self.stop_process(proc, timeout=5)
        if self.isp is not None:
            self.isp.stop()
        super().close(failed)

    # The program's log as (level, text), the modem's journal and state, the module's files.
    def lines(self):
        try:
            with open(self.log, errors="replace") as f:
                return [(m.group(1), m.group(2)) for m in map(LINE.match, f) if m]
        except FileNotFoundError:
            return []

    def count(self, text, level=None):
        return sum(1 for lv, t in self.lines() if t == text and level in (None, lv))

    def journal(self):
        with open(self.path(MODEM + ".journal")) as f:
            return f.read().splitlines()

    def modem(self, change=None):
        """The simulated modem's state, changed by change (a dict merged in, or a function)."""
        def edit(data):
            if change is None:
                return None
            state = json.loads(data)
            state.update(change) if isinstance(change, dict) else change(state)
            return json.dumps(state).encode()
        return json.loads(locked(self.path(MODEM), edit))

    def record(self, **fields):
        """Writes fields of the external-module record (offsets of its 64-byte layout)."""
        offsets = {"forcedSim": 0, "powerSimEnable": 2, "noData": 3, "stateSource": 6, "state": 7}
        texts = {"stateStr": (16, 21), "statusStr": (37, 21), "idStr": (58, 6)}

        def edit(data):
            data = bytearray(data.ljust(64, b"\0"))
            for name, value in fields.items():
                if name in offsets:
                    data[offsets[name]] = value
                else:
                    at, size = texts[name]
                    data[at:at + size] = value.encode().ljust(size, b"\0")[:size]
            return bytes(data)
        locked(self.path("/tmp/vornapp/external_module"), edit)

    def record_byte(self, name):
        with open(self.path("/tmp/vornapp/external_module"), "rb") as f:
            return f.read()[{"noData": 3, "forcedSim": 0}[name]]

    def file(self, name):
        try:
            with open(os.path.join(self.module, name)) as f:
                return f.read().strip()
        except FileNotFoundError:
            return None

    def screen(self):
        try:
            with open(os.path.join(self.module, "screen.json")) as f:
                return json.load(f)
        except (FileNotFoundError, ValueError):
            return {}

    def picture(self):
        """The panel as 64 rows of 128 booleans (lit), from its binary PGM."""
        with open(os.path.join(self.module, "screen.pgm"), "rb") as f:
            data = f.read()
        header = re.match(rb"P5\s+128\s+64\s+255\s", data)
        if not header or len(data) - header.end() != 128 * 64:
            fail("screen.pgm is no 128x64 binary PGM")
        pixels = data[header.end():]
        return [[pixels[y * 128 + x] > 0 for x in range(128)] for y in range(64)]

    def raw_ip(self, text=None):
        p = self.path(f"/sys/class/net/{WAN}/qmi/raw_ip")
        if text is not None:
            with open(p, "w") as f:
                f.write(text)
        with open(p) as f:
            return f.read().strip()

    def accepted_from(self, address, start=0):
        """The ISP's first line from index start on that accepted a connection from address."""
        return self.isp.wait_for(lambda line: line.startswith("isp: accepted ") and
                                 line.split(" from ")[1].split(":")[0] == address, 90, start)

    def diagnostics(self):
        text = ""
        for p in (self.log, self.path("/connect.out")):
            if os.path.exists(p):
                with open(p, errors="replace") as f:
                    text += f"\n--- {p}\n" + "".join(f.readlines()[-60:])
        return text + "\n--- journal tail\n" + "\n".join(self.journal()[-30:]) + "\n--- isp\n" + "\n".join(
            self.isp.lines[-20:])


def lease(unit):
    """Waits for a lease on the WAN interface from the ISP's pool and a connection to a target
    from that address; the address."""
    address = wait("a lease on the WAN interface", wan_ipv4, unit=unit)
    first, last = (int(a.split(".")[3]) for a in simnet.POOL)
    if not address.startswith("10.64.0.") or not first <= int(address.split(".")[3]) <= last:
        fail(f"lease {address} not from the ISP's pool")
    if not unit.accepted_from(address):
        fail(f"no connection to a target from {address}" + unit.diagnostics())
    return address


def recovers(unit, runs, what, disturb):
    """Runs disturb(), then waits for the runs-th DHCP run, a lease and a connection to a target
    from it that the ISP accepted after disturb() began; the address."""
    mark = len(unit.isp.lines)
    disturb()
    wait(f"DHCP again after {what}", lambda: unit.count(UDHCPC) >= runs, unit=unit)
    address = wait(f"a lease after {what}", wan_ipv4, unit=unit)
    if not unit.accepted_from(address, mark):
        fail(f"no target reached after {what}" + unit.diagnostics())
    return address


def polls(unit, n):
    """Waits for n more modem polls (registration requests in the journal)."""
    start = unit.journal().count("getServingSystem")
    wait(f"{n} more polls", lambda: unit.journal().count("getServingSystem") >= start + n, unit=unit)


def expect_stop(unit):
    """SIGTERM: exit 0 with the modem powered off last."""
    code = unit.stop()
    if code != 0:
        fail(f"exit code {code} after SIGTERM" + unit.diagnostics())
    if unit.journal()[-1:] != ["setPowerState 0"]:
        fail("the modem is not powered off at the end" + unit.diagnostics())


# --- cases -------------------------------------------------------------------------------------

def case_no_modem():
    unit = Unit(board={"modemType": 254})
    unit.start()
    wait("two passes without modem", lambda: unit.count("Modem not used. Skipped", "critical") >= 2, unit=unit)
    if unit.journal() or unit.count(f"Interface name '{WAN}' not found"):
        fail("a board without modem touched the modem or looked for its interface" + unit.diagnostics())
    if unit.stop() != 0 or unit.journal():
        fail("a board without modem: exit not 0, or the modem was asked at the end" + unit.diagnostics())


def case_wan_missing():
    unit = Unit(wan=False)
    unit.start()
    wait("two passes without WAN interface", lambda: unit.count("Modem not found. Skipped", "critical") >= 2,
         unit=unit)
    texts = [t for _, t in unit.lines()]
    i = texts.index("Modem not found. Skipped")
    if unit.lines()[i - 1] != ("warning", f"Interface name '{WAN}' not found"):
        fail("the missing interface is not named at level 3 before the skip" + unit.diagnostics())
    if unit.journal() != ["setPowerState 1"]:
        fail("the modem was asked more than to power on" + unit.diagnostics())
    expect_stop(unit)


def case_netlink_fails():
    # With the log file open, no descriptor is left for the netlink socket.
    unit = Unit(wan=False)
    unit.start(prefix=("prlimit", "--nofile=4"))
    try:
        code = unit.proc.wait(30)
    except subprocess.TimeoutExpired:
        fail("the program runs on without its netlink context" + unit.diagnostics())
    if code != 1 or not any(lv == "critical" and t.startswith("Netlink context not created: ")
                            for lv, t in unit.lines()):
        fail(f"exit {code}, not 1 with the reason logged" + unit.diagnostics())
    if not any(t.startswith("modem power off") for _, t in unit.lines()) and "setPowerState 0" not in unit.journal():
        fail("no power-off of the modem before the exit" + unit.diagnostics())


def case_module_missing():
    unit = Unit(board={"externalModuleBackend": "i2c", "i2cBusPath": "/dev/i2c-7"})
    unit.start()
    wait("passes without SIM power", lambda: unit.count("Power SIM is disabled", "critical") >= 2, unit=unit)
    failures = [t for lv, t in unit.lines() if t.startswith("External module set-up failed: ")]
    if len(failures) != 1 or "/dev/i2c-7" not in failures[0]:
        fail("the module's set-up failure is not logged once with the bus" + unit.diagnostics())
    if "uimPowerOnSim 1" in unit.journal():
        fail("SIMs powered without the module's decision" + unit.diagnostics())
    expect_stop(unit)


def case_bring_up():
    unit = Unit()
    simnet.run("ip", "link", "set", WAN, "up")  # up in plain mode: to be taken down for raw-IP
    # A more specific route to the targets through another interface, where nothing answers: the
    # reachability test must go through the WAN interface all the same.
    simnet.run("ip", "link", "add", "side0", "type", "veth", "peer", "name", "side1")
    simnet.run("ip", "link", "set", "side1", "up")
    simnet.run("ip", "link", "set", "side0", "up")
    simnet.run("ip", "route", "add", "10.65.0.0/24", "dev", "side0")
    unit.start()
    wait("the first pass without SIM power", lambda: unit.count("Power SIM is disabled", "critical"), unit=unit)
    address = lease(unit)
    journal = unit.journal()
    power = [j for j in journal if j.startswith("uimPower")]
    if power[:2] != ["uimPowerOffSim 1", "uimPowerOffSim 2"] or power[2:4] != ["uimPowerOnSim 1", "uimPowerOnSim 2"]:
        fail(f"SIM power not off on the first pass and on on the next: {power[:6]}")
    if unit.raw_ip() != "Y" or not wan_up():
        fail("the WAN interface is not up in raw-IP mode")
    if unit.count(f"Interface name '{WAN}' not found") or any(
            t.startswith("Failed to") for _, t in unit.lines()):
        fail("errors on the way up" + unit.diagnostics())

    polls(unit, 2)
    if unit.count(UDHCPC) != 1 or wan_ipv4() != address:
        fail(f"DHCP ran {unit.count(UDHCPC)} times in one connection" + unit.diagnostics())
    screen = unit.screen()
    if (screen.get("networkInfo"), screen.get("rtti"), screen.get("sinr")) != (6, -67, 12.5) or \
            screen["sims"]["1"] != {"inserted": True, "selected": True} or unit.file("selected") != "1":
        fail(f"the screen does not show the LTE connection on SIM 1: {screen}")

    # SIGTERM while the loop sleeps after a poll.
    polls(unit, 1)
    time.sleep(1)
    expect_stop(unit)


def case_raw_ip_fails():
    unit = Unit()
    os.remove(unit.path(f"/sys/class/net/{WAN}/qmi/raw_ip"))  # a driver without the attribute
    simnet.run("ip", "link", "set", WAN, "up")
    unit.start()
    wait("two refused raw-IP sets", lambda: unit.count("Failed to set raw_ip", "critical") >= 2, unit=unit)
    # As built: the link is left down, and the pass ends before the SIM power.
    if wan_up() or any(j.startswith("uimPower") or j == "getCardStatus" for j in unit.journal()):
        fail("a failed raw-IP set went on" + unit.diagnostics())
    expect_stop(unit)


def case_never_connected():
    unit = Unit(modem={"data": False})
    unit.start()
    wait("the second poll", lambda: unit.journal().count("getServingSystem") >= 2, unit=unit)
    journal = unit.journal()
    first = journal.index("getServingSystem")
    block = journal[first:journal.index("getCardStatus", first)]
    tries = ["connectionStatus", "autoconnectSettings", "stopAutoconnect", "autoconnectSettings", "startAutoconnect"]
    expected = ["getServingSystem", "getSignalStrength", "getSignalInfo", *tries * 3,
                "autoconnectSettings", "stopAutoconnect"]  # the back-off step, due with the first poll
    if block != expected:
        fail("the first poll of a modem that never connects:\n  " + "\n  ".join(block))
    if unit.count(UDHCPC):
        fail("DHCP without a connection")
    expect_stop(unit)


def case_unregistered():
    unit = Unit(modem={"network": 3})  # registration denied
    unit.start()
    wait("two back-off steps", lambda: unit.journal().count("autoconnectSettings") >= 2, unit=unit)
    journal = unit.journal()
    if journal.count("stopAutoconnect") != 1 or {"connectionStatus", "startAutoconnect", "getSignalStrength"} & set(
            journal):
        fail("an unregistered modem gets more than the back-off's stop:\n  " + "\n  ".join(journal))
    screen = unit.screen()
    if (screen.get("networkInfo"), screen.get("rtti"), screen.get("sinr")) != (0, -128, -120.0):
        fail(f"the screen shows a signal without registration: {screen}")
    expect_stop(unit)


def case_relink():
    unit = Unit()
    unit.start()
    lease(unit)

    # The data session lost and back: a new lease for the new connection.
    unit.modem({"data": False})
    wait("the lost connection", lambda: "startAutoconnect" in unit.journal(), unit=unit)
    recovers(unit, 2, "the connection came back", lambda: unit.modem({"data": True}))

    # Raw-IP lost while connected: set again with the link taken down and up, which drops the
    # default route; a new lease brings it back.
    recovers(unit, 3, "the raw-IP set", lambda: unit.raw_ip("N"))
    if unit.raw_ip() != "Y":
        fail("raw-IP mode not set again" + unit.diagnostics())

    # The WAN interface gone and back (down, its simulated raw-IP attribute kept): the pass that
    # did not find it is what asks for a new lease.
    simnet.leave_wan(WAN)
    wait("the missing interface", lambda: unit.count(f"Interface name '{WAN}' not found"), unit=unit)
    recovers(unit, 4, "the interface came back", lambda: simnet.join_wan(unit.isp, WAN))
    expect_stop(unit)


def case_link_down():
    unit = Unit()
    unit.start()
    lease(unit)

    # The link taken down under a lease: up again, and a new lease for its lost routes.
    recovers(unit, 2, "the link went down", lambda: simnet.run("ip", "link", "set", WAN, "down"))
    if not wan_up():
        fail("the WAN link is not up" + unit.diagnostics())

    # The interface deleted and made again at once, raw-IP still on: no pass sees it missing, the
    # next one finds it down.
    def remake():
        simnet.leave_wan(WAN)
        simnet.join_wan(unit.isp, WAN)
    recovers(unit, 3, "the interface was made again", remake)
    if unit.count(f"Interface name '{WAN}' not found") or not wan_up():
        fail("the interface made again was not found up" + unit.diagnostics())
    expect_stop(unit)


def case_address_lost():
    unit = Unit()
    unit.start()
    lease(unit)
    # The lease's address flushed while the modem stays connected.
    recovers(unit, 2, "the address was flushed", lambda: simnet.run("ip", "-4", "addr", "flush", "dev", WAN))
    expect_stop(unit)


def case_power_on_late():
    unit = Unit()
    out = unit.path("/connect.out")

    def said(text):
        with open(out, errors="replace") as f:
            return text in f.read()

    # The modem's state held locked from the start: the power-on at start finds no modem (it is
    # logged on standard error, before the logger is up) and neither does the first pass.
    with open(unit.path(MODEM), "r+b") as state:
        fcntl.flock(state, fcntl.LOCK_EX)
        unit.start()
        wait("the refused power-on at start", lambda: said("[FALLBACK] modem power on: "), unit=unit)
        wait("the first pass's refused power-on", lambda: unit.count(POWER_ON_FAILED, "error"), unit=unit)
    lease(unit)
    if unit.modem()["power"] is not True:
        fail("the modem is not powered" + unit.diagnostics())
    expect_stop(unit)


def case_forced_sim():
    countdown = 12
    unit = Unit(settings={"forcedSim": 2, "countdown": countdown})
    unit.start()
    seen = []

    def counting_done():
        shown = unit.screen().get("countdown")
        if shown is not None and (not seen or seen[-1] != shown):
            seen.append(shown)
            if shown > 0 and unit.file("selected") not in ("0", None):
                fail(f"a SIM is routed with {shown} s of countdown left")
        return shown == 0 and len(seen) > 1

    wait("the countdown", counting_done, timeout=countdown + 30, unit=unit)
    if seen[0] > countdown or seen[-1] != 0 or seen != sorted(seen, reverse=True) or len(seen) < 3:
        fail(f"the screen does not count down from {countdown}: {seen}")
    wait("SIM 2 routed", lambda: unit.file("selected") == "2", unit=unit)
    lease(unit)
    journal = unit.journal()
    if unit.modem()["selectedSlot"] != 2 or "uimPowerOffSim 2" not in journal[:journal.index("uimPowerOnSim 2")]:
        fail("SIM 2 not powered off during the countdown and on after" + unit.diagnostics())
    expect_stop(unit)


def case_no_data():
    unit = Unit(wan=False)
    unit.start()
    wait("SIM 1 routed", lambda: unit.file("selected") == "1" and unit.modem()["selectedSlot"] == 1, unit=unit)
    for want in ("2", "1"):  # each no-data report swaps the SIM
        unit.record(noData=1)
        wait(f"the no-data report cleared and SIM {want} routed",
             lambda: unit.record_byte("noData") == 0 and unit.file("selected") == want and
             unit.modem()["selectedSlot"] == int(want), unit=unit)
        if unit.screen().get("sims", {}).get(want, {}).get("selected") is not True:
            wait(f"SIM {want} selected on the screen",
                 lambda: unit.screen()["sims"][want]["selected"], timeout=5, unit=unit)
    expect_stop(unit)


def case_display():
    unit = Unit(wan=False)
    unit.start()
    wait("the initial record", lambda: unit.screen().get("stateInfo") == "Initialization...", unit=unit)

    def led_shows(*colours, timeout=10):
        """Every one of the colours is seen on the LED within timeout seconds."""
        left = set(colours)
        deadline = time.monotonic() + timeout
        while left and time.monotonic() < deadline:
            left.discard(unit.file("led"))
            time.sleep(0.01)
        if left:
            fail(f"LED never {sorted(left)}, now {unit.file('led')}" + unit.diagnostics())

    # The link client connected: green, with its texts; the state text fills its field to the end.
    unit.record(stateSource=4, state=3, stateStr="S" * 21, statusStr="Link OK", idStr="U1234")
    wait("the link client's texts", lambda: unit.screen().get("statusInfo") == "Link OK", unit=unit)
    led_shows("0 15 0")
    if unit.screen()["stateInfo"] != "S" * 21 or unit.screen()["idInfo"] != "U1234":
        fail(f"texts not within their fields: {unit.screen()}")
    connected = unit.picture()
    if not any(any(row) for row in connected[24:32]):
        fail("no state text on the panel's middle row")
    # Binding blinks magenta; the updater's download blinks amber and green; done is blue.
    unit.record(state=1, stateStr="Bind")
    led_shows("15 0 15", "0 0 0")
    unit.record(stateSource=1, state=4, stateStr="Updating", statusStr="Downloading")
    led_shows("15 6 0", "0 15 0")
    wait("the updater's texts", lambda: unit.screen().get("statusInfo") == "Downloading", unit=unit)
    if unit.picture() == connected:
        fail("the panel did not change with the updater's state")
    unit.record(state=0)
    led_shows("0 0 15")
    # A record of no known writer leaves the LED as it is, through two passes that read it (they
    # show its status text).
    for text in ("Unknown writer", "Unknown writer again"):
        unit.record(stateSource=0xFE, state=1, statusStr=text)

        def shown():
            if unit.file("led") != "0 0 15":
                fail(f"the LED changed for an unknown writer: {unit.file('led')}")
            return unit.screen().get("statusInfo") == text
        wait(f"the unknown writer's text '{text}'", shown, unit=unit)
    expect_stop(unit)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: connect_test.py <case>")
    case = globals().get("case_" + sys.argv[1].replace("-", "_"))
    if case is None:
        sys.exit(f"no case {sys.argv[1]}")
    for tool in ("udhcpc", "udhcpd", "prlimit"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is needed (scripts/setup installs it)")
            sys.exit(77)
    if not os.path.exists(simnet.SYSTEM_EVENT_SCRIPT):
        print(f"SKIP: {simnet.SYSTEM_EVENT_SCRIPT} is needed (scripts/setup installs udhcpc)")
        sys.exit(77)
    simnet.own_mount_namespace()
    simnet.mount_event_script()
    run(case)
    print(f"connect {sys.argv[1]}: ok")


if __name__ == "__main__":
    main()
