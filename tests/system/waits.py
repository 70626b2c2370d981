"""Waiting in the system tests: for a condition, with a bound, never for a fixed time."""
import socket
import time


def wait_for(predicate, timeout, what):
    """predicate()'s first true value within timeout seconds; AssertionError naming what was awaited."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def port_open(port, host="127.0.0.1"):
    """Whether something accepts TCP connections on the port."""
    try:
        with socket.create_connection((host, port), timeout=0.5):
            return True
    except OSError:
        return False
