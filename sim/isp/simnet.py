"""The unit's side of the simulated network, for the run step and the system tests: the simulated
ISP (sim/isp/isp) as a process in a network namespace of its own, the veth pair that joins it to
the unit's WAN interface, and the board's udhcpc event script mounted over the system's. The
caller runs in a network namespace of its own (unshare --net) and moves into a private mount
namespace (own_mount_namespace), so nothing here reaches the machine's own network or its /etc."""
import ctypes
import os
import subprocess
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EVENT_SCRIPT = os.path.join(HERE, "udhcpc.script")
SYSTEM_EVENT_SCRIPT = "/etc/udhcpc/default.script"

# The ISP's network: its end of the pair is the leases' router.
GATEWAY = "10.64.0.1/24"
POOL = ("10.64.0.100", "10.64.0.199")
DNS = ("10.64.0.53", "10.64.0.54")
ISP_LINK = "isp0"

CLONE_NEWNS = 0x00020000


def run(*args):
    subprocess.run(args, check=True)


_own_mounts = False


def own_mount_namespace():
    """Moves this process into a private mount namespace of its own. Call it before any thread
    starts (the kernel refuses it to a process with threads)."""
    global _own_mounts
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "unshare of the mount namespace")
    run("mount", "--make-rprivate", "/")
    _own_mounts = True


def mount_event_script(script=EVENT_SCRIPT):
    """The board's event script over the system's, in this process's own mount namespace only."""
    if not _own_mounts:
        raise RuntimeError("refusing to mount over the system's files outside a mount namespace of our own")
    if not os.path.exists(SYSTEM_EVENT_SCRIPT):
        raise RuntimeError(f"{SYSTEM_EVENT_SCRIPT} is missing: udhcpc is not installed (scripts/setup)")
    run("mount", "--bind", script, SYSTEM_EVENT_SCRIPT)


class Isp:
    """The simulated ISP in a network namespace of its own; its output lines are kept (and echoed
    when asked) as they come."""

    def __init__(self, workdir, targets, echo=False, lease=3600):
        os.makedirs(workdir, exist_ok=True)
        self.lines = []
        self._cond = threading.Condition()
        self._echo = echo
        cmd = ["unshare", "--net", "--", "python3", os.path.join(HERE, "isp"), "--link", ISP_LINK,
               "--gateway", GATEWAY, "--pool", *POOL, "--dns", *DNS, "--lease", str(lease),
               "--targets", *targets, "--dir", workdir]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        if not self.wait_for(lambda line: line == "isp: ready", 30):
            self.stop()
            raise RuntimeError("the simulated ISP did not start:\n" + "\n".join(self.lines))

    @property
    def pid(self):
        return self.proc.pid

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            if self._echo:
                print(line, flush=True)
            with self._cond:
                self.lines.append(line)
                self._cond.notify_all()

    def wait_for(self, match, timeout, start=0):
        """The first line from index start on that match accepts, or None after timeout seconds."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines[start:]:
                    if match(line):
                        return line
                start = len(self.lines)
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return None
                self._cond.wait(left)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def join_wan(isp, wan):
    """A veth pair from the unit's WAN interface (here, left down) to the ISP's end."""
    run("ip", "link", "add", wan, "type", "veth", "peer", "name", ISP_LINK, "netns", str(isp.pid))


def leave_wan(wan):
    """The WAN interface gone (and with it the ISP's end)."""
    run("ip", "link", "del", wan)
