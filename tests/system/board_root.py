"""Folders of the system tests: a simulated board under a fresh root (laid out by
vornapp-sim-board), its JSON files edited, the programs started and stopped on it, and scratch
folders beside it. Every folder is removed when its test passes and kept, with its path printed,
when the test fails.

A folder closes at the end of its with-block (or on close()): the test has failed if an exception
other than a passing or skipping exit is on its way out then, or a check it went on after has
failed (note_failure). run() closes what a test's body left open with the body's outcome; a folder
still open when the process ends is kept.

From other languages:
  board_root.py new NAME [--empty] [vornapp-sim-board options]   makes a root, prints its path
  board_root.py close ROOT STATUS                                removes it (STATUS 0 or 77) or keeps it
"""
import atexit
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

BUILD = os.environ.get("VORNAPP_BUILD", "build")
SIM_BOARD = os.path.join(BUILD, "sim", "board", "vornapp-sim-board")
SKIPPED = 77  # CTest's code for a skipped test

_open = []
_failures = 0


def passes(status):
    """Whether an exit status is that of a test that passed or was skipped."""
    return status in (None, 0, SKIPPED)


def note_failure():
    """A check failed and the test goes on: the folders it closes from now on are kept."""
    global _failures
    _failures += 1


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def skip(reason):
    print("SKIP:", reason, flush=True)
    sys.exit(SKIPPED)


def _failing(error):
    if _failures:
        return True
    if error is None:
        return False
    return not (isinstance(error, SystemExit) and passes(error.code))


def _unmount_below(folder):
    with open("/proc/self/mounts") as f:
        points = [line.split()[1] for line in f if line.split()[1].startswith(folder + "/")]
    for point in reversed(points):
        subprocess.run(["umount", point], stderr=subprocess.DEVNULL)


def _remove_or_keep(folder, failed):
    _unmount_below(folder)
    if failed:
        print("kept for inspection:", folder, flush=True)
    else:
        shutil.rmtree(folder, ignore_errors=True)


class Scratch:
    """A fresh folder (in the temporary folder, open to every user) for the test's own files."""

    def __init__(self, name):
        self.folder = tempfile.mkdtemp(prefix=name + "-")
        os.chmod(self.folder, 0o755)  # programs may run as another user, nobody for instance
        _open.append(self)

    def close(self, failed=None):
        """Removes the folder, or keeps it if the test has failed; failed=None takes the outcome
        from the exception on its way out, if any."""
        if self not in _open:
            return
        _open.remove(self)
        _remove_or_keep(self.folder, failed if failed is not None else _failing(sys.exc_info()[1]))

    def __enter__(self):
        return self

    def __exit__(self, kind, error, trace):
        self.close(failed=_failing(error))


class BoardRoot(Scratch):
    """A simulated board under a fresh root, the VORNAPP_ROOT of the programs started on it;
    "{root}" in the board's options stands for the root. With inside, the root is that folder of
    the scratch folder, the rest of which lies outside it."""

    def __init__(self, name, *board_args, inside=None, layout=True):
        super().__init__(name)
        self.root = os.path.join(self.folder, inside) if inside else self.folder
        if inside:
            os.mkdir(self.root)
        self.env = dict(os.environ, VORNAPP_ROOT=self.root)
        self.procs = []
        if layout:
            options = [arg.replace("{root}", self.root) for arg in board_args]
            subprocess.run([SIM_BOARD, *options], env=self.env, check=True, stdout=subprocess.DEVNULL)

    def path(self, unit_path):
        """The host path of a path on the board ("/opt/..." or "opt/...")."""
        return os.path.join(self.root, unit_path.lstrip("/"))

    def outside(self, name):
        """A path in the scratch folder, outside the root (with inside)."""
        return os.path.join(self.folder, name)

    def read(self, unit_path, mode="r"):
        with open(self.path(unit_path), mode, **({} if "b" in mode else {"errors": "replace"})) as f:
            return f.read()

    def read_all(self, *unit_paths):
        """Those of the files that exist, one after the other (a program's log and output)."""
        return "\n".join(self.read(p) for p in unit_paths if os.path.exists(self.path(p)))

    def read_json(self, unit_path):
        with open(self.path(unit_path)) as f:
            return json.load(f)

    def write_json(self, unit_path, doc):
        with open(self.path(unit_path), "w") as f:
            json.dump(doc, f, indent=2)

    def edit(self, unit_path, changes):
        """Changes members of a JSON document: an object merges into the object it names, None
        removes the member, any other value replaces it."""
        doc = self.read_json(unit_path)
        for key, value in changes.items():
            if value is None:
                doc.pop(key, None)
            elif isinstance(value, dict) and isinstance(doc.get(key), dict):
                doc[key].update(value)
            else:
                doc[key] = value
        self.write_json(unit_path, doc)

    def spawn(self, argv, out=None, group=False, **popen):
        """Starts a program with the board's environment; out names a file in the root for its
        standard output and error; group puts it in a process group (and session) of its own,
        which stop_process() then signals whole."""
        output = None
        if out is not None:
            output = popen["stdout"] = open(self.path(out), "w")
            popen.setdefault("stderr", subprocess.STDOUT)
        try:
            proc = subprocess.Popen(argv, env=popen.pop("env", self.env), start_new_session=group, **popen)
        finally:
            if output:
                output.close()  # the program has its own copy
        proc.group = group
        self.procs.append(proc)
        return proc

    def stop_process(self, proc, sig=signal.SIGTERM, timeout=10):
        """Signals a program and waits for its end: its exit code, or None when it had to be
        killed after timeout seconds."""
        if proc.poll() is not None:
            return proc.returncode
        kill = (lambda s: os.killpg(proc.pid, s)) if proc.group else proc.send_signal
        kill(sig)
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            kill(signal.SIGKILL)
            proc.wait()
            return None

    def close(self, failed=None):
        """Stops what still runs on the board, then removes or keeps the folder."""
        if failed is None:
            failed = _failing(sys.exc_info()[1])
        for proc in reversed(self.procs):
            self.stop_process(proc, timeout=5)
        super().close(failed)


def run(body, *args):
    """Runs a test's body; the folders it left open are removed if it passed, kept if not."""
    try:
        result = body(*args)
    except BaseException as error:
        for folder in list(_open):
            folder.close(failed=_failing(error))
        raise
    for folder in list(_open):
        folder.close(failed=_failing(None))
    return result


@atexit.register
def _left_open():
    for folder in list(_open):
        folder.close(failed=True)


def main(argv):
    """The command line for tests in other languages: the root stays open until "close"."""
    if len(argv) >= 2 and argv[0] == "new":
        empty = argv[2:3] == ["--empty"]
        root = BoardRoot(argv[1], *argv[(3 if empty else 2):], layout=not empty)
        _open.remove(root)
        print(root.root)
        return 0
    if len(argv) == 3 and argv[0] == "close":
        folder = os.path.abspath(argv[1])
        if os.path.dirname(folder) != os.path.abspath(tempfile.gettempdir()):
            print(f"board_root.py: {folder} is no folder of a test", file=sys.stderr)
            return 2
        _remove_or_keep(folder, not passes(int(argv[2])))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
