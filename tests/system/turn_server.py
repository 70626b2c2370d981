"""coturn on loopback for the WebRTC system tests: one long-term credential, loopback peers
allowed, its pid file in a scratch folder; ready once it accepts connections."""
import os
import shutil
import signal
import subprocess

from board_root import Scratch, skip
from waits import port_open, wait_for

PORT = 3478


class TurnServer(Scratch):
    def __init__(self, user, password, realm, *options):
        if shutil.which("turnserver") is None:
            skip("coturn is not installed")
        super().__init__("turn")
        self.proc = subprocess.Popen(
            ["turnserver", "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1", f"--listening-port={PORT}",
             "--lt-cred-mech", f"--user={user}:{password}", f"--realm={realm}", "--no-tls", "--no-dtls", "--no-cli",
             "--allow-loopback-peers", "--log-file=stdout", f"--pidfile={self.folder}/turn.pid", *options],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        wait_for(lambda: port_open(PORT) or self.proc.poll() is not None, 20, f"coturn on port {PORT}")
        if self.proc.poll() is not None:
            raise AssertionError(f"coturn ended at start with {self.proc.returncode}")

    def close(self, failed=None):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
        self.proc.wait()
        super().close(failed)
