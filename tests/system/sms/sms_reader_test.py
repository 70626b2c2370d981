"""vornapp-sms as a process on a simulated board, against the simulated AT modem on a pty
(sim/atmodem/at-modem; its messages encoded by python3-gammu). One case per run."""
import os
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from board_root import BoardRoot, fail, run  # noqa: E402

BUILD = os.environ["VORNAPP_BUILD"]
SOURCE = os.environ["VORNAPP_SOURCE"]
READER = os.path.join(BUILD, "tools", "sms", "vornapp-sms")
MODEM = os.path.join(SOURCE, "sim", "atmodem", "at-modem")

HELLO = "07919730071111F1040B919701214365F70008423051214365400C041F04400438043204350442"  # Привет
CUT = "07919730071111F1040B919701214365F70008423051214365400C041F0440"  # user data cut short
# Made by python3-gammu (gammu.EncodeSMS, then gammu.EncodePDU with Layout="Deliver"): 25 septets of
# GSM 7-bit text in 22 octets, and the two parts of a concatenated UCS-2 message, each behind its
# user-data header.
GSM7 = "07919730071111F1000D91945121436587F900004230512143650019C8329BFD0699E5EF36888E2E83C8F2B7BB0C62A7DD6B"
PARTS = ("07919730071111F1400D91945121436587F90008423051214365008C0500038A0201"
         + "041F0440043804320435044200210020" * 8 + "041F04400438",
         "07919730071111F1400D91945121436587F9000842305121436500100500038A020204320435044200210020")
PART_TEXTS = (("Привет! " * 9)[:67], ("Привет! " * 9)[67:].strip())


class Board(BoardRoot):
    """A simulated board whose modem's AT port is the simulated modem's pty."""

    def __init__(self, modem_type=1, port="/dev/ttyUSB2"):
        super().__init__("sms")
        self.edit("/opt/vornapp/board.json", {"modemType": modem_type, "modemSerialPort": port})
        self.link = self.path("/dev/ttyUSB2")
        self.control = self.path("/tmp/at-modem.control")
        self.modem = self.reader = None
        self.events = queue.Queue()

    def start_modem(self, *options):
        os.makedirs(os.path.dirname(self.control), exist_ok=True)
        self.modem = self.spawn([MODEM, "--link", self.link, "--control", self.control, *options],
                                stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._events, daemon=True).start()
        self.expect("READY")

    def _events(self):
        for line in self.modem.stdout:
            self.events.put(line.rstrip("\n"))

    def tell(self, request):
        with open(self.control, "w") as f:
            f.write(request + "\n")

    def _events_for(self, seconds):
        until = time.time() + seconds
        while time.time() < until:
            try:
                yield self.events.get(timeout=0.2)
            except queue.Empty:
                pass

    def expect(self, prefix, timeout=20, before=None):
        """The first modem event starting with prefix; fails on an event starting with before."""
        for event in self._events_for(timeout):
            if event.startswith(prefix):
                return event
            if before and event.startswith(before):
                fail(f"modem saw '{event}' before '{prefix}'\n{self.text()}")
        fail(f"modem never saw '{prefix}'\n{self.text()}")

    def last_message(self, before):
        """A last message, read and deleted after all that came before it: no modem event starting
        with before comes first."""
        self.tell("sms +4915123456789 the last one")
        index = self.expect("STORED ", before=before).split()[1]
        self.expect(f"DELETED {index}", before=before)

    def start_reader(self):
        self.reader = self.spawn([READER, "-v"], out="reader.out")

    def started(self):
        """Waits for the reader's start-up dialogue to end."""
        for command in ("CMD AT", "CMD AT+CMGF=0", "CMD AT+CMGL=4", "CMD AT+CMGD=0,2"):
            if self.expect(command) != command:
                fail(f"start-up out of order at {command}")
        self.wait_log("parse_response_line: OK received", count=4)

    def exit_code(self, timeout=20):
        try:
            return self.reader.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail(f"vornapp-sms still runs after {timeout} s\n{self.text()}")

    def text(self):
        return self.read_all("var/log/vornapp/vornapp-sms.log", "reader.out")

    def wait_log(self, needle, count=1, timeout=20):
        until = time.time() + timeout
        while time.time() < until:
            if self.text().count(needle) >= count:
                return
            time.sleep(0.1)
        fail(f"log never had {count} x '{needle}'\n{self.text()}")

    def blocks(self):
        """The logged messages: (sender, text) of every result block."""
        lines = [line.split("] ", 1)[-1] for line in self.text().splitlines()]
        out = []
        for i, line in enumerate(lines):
            if line == "=== SMS RESULT ===":
                fields = {l.split(":", 1)[0].strip(): l.split(":", 1)[1].strip() for l in lines[i + 1:i + 6]}
                out.append((fields["From"], fields["Message"]))
        return out


def case_startup(board, echo):
    """Stored messages are logged at start, then the read ones deleted; echo changes nothing."""
    stored = (HELLO, GSM7, CUT) + PARTS
    board.start_modem(*(["--echo"] if echo else []), *[arg for pdu in stored for arg in ("--store", pdu)])
    board.start_reader()
    board.expect("CMD AT+CMGD=0,2")
    # The delete went out after every message was logged (and flushed): the 7-bit one and the cut
    # one with their sender, each part of the long one on its own.
    got = board.blocks()
    if got != [("+79101234567", "Привет"), ("+4915123456789", ""), ("+79101234567", "")] + [
            ("+4915123456789", text) for text in PART_TEXTS]:
        fail(f"logged {got}\n{board.text()}")
    text = board.text()
    if f"SMS data coding scheme 0x00 is not UCS-2, text not decoded: {GSM7}" not in text:
        fail("no line for the 7-bit message")
    if f"SMS PDU does not fit its own lengths, text not decoded: {CUT}" not in text:
        fail("no line for the cut message")
    if echo and "Not PDU message, seems another response" not in text:
        fail("the echo of the list command was not set aside")
    for index in range(1, len(stored) + 1):
        board.expect(f"DELETED {index}")


def case_notice(board):
    """A new message is read at the notice's index and deleted there once logged."""
    board.start_modem()
    board.start_reader()
    board.started()
    board.tell("store " + HELLO)  # index 1, unread, not announced: it stays
    board.expect("STORED 1")
    board.tell("sms +4915123456789 Привет 😀")
    board.expect("STORED 2")
    board.expect("CMD AT+CMGR=2", before="CMD AT+CMGD")
    board.expect("CMD AT+CMGD=2,0")
    if ("+4915123456789", "Привет 😀") not in board.blocks():
        fail(f"message not logged before its delete\n{board.text()}")
    board.expect("DELETED 2", before="DELETED 1")
    # Two notices at once: each message read and deleted under its own index.
    board.tell("sms +79101234567 first")
    board.tell("sms +79101234567 second")
    for command in ("CMD AT+CMGR=2", "CMD AT+CMGD=2,0", "CMD AT+CMGR=3", "CMD AT+CMGD=3,0"):
        board.expect(command)
    board.wait_log("Message: second")
    if [t for _, t in board.blocks()][-2:] != ["first", "second"]:
        fail(f"logged {board.blocks()}")
    board.last_message(before="DELETED 1")


def case_bad_notice(board):
    """Malformed notices send nothing; a notice of a missing message deletes nothing."""
    board.start_modem()
    board.start_reader()
    board.started()
    for line in ('+CMTI: "SM"', '+CMTI: "SM",x1', '+CMTI: "SM",-1', '+CMTI: "SM",99999999999', '+CMTI: "SM",1,2'):
        board.tell("line " + line)
    board.tell('line +CMTI: "SM",7')
    board.expect("CMD AT+CMGR=7", before="CMD")
    board.wait_log("Message 7 was not read (+CMS ERROR: 321)")
    board.wait_log("Malformed new-message notice, nothing read", count=5)
    board.tell("sms +4915123456789 still reading")
    board.expect("CMD AT+CMGR=1", before="CMD AT+CMGD=7")
    board.expect("CMD AT+CMGD=1,0", before="CMD AT+CMGD=7")


def case_not_notice(board):
    """Lines that only hash like a read answer or a notice, and notices of other memories, read,
    log and delete nothing, nor does a PDU line after them; the message under that index stays."""
    board.start_modem()
    board.start_reader()
    board.started()
    board.tell("store " + HELLO)  # index 1, not announced
    board.expect("STORED 1")
    for line in ("+CMFs: 0,,26", HELLO, '+CMU(: "SM",1', '+CMTI: "ME",1', '+CMTI: "SR",1', HELLO):
        board.tell("line " + line)
    board.tell("sms +4915123456789 the real one")
    board.expect("CMD AT+CMGR=2", before="CMD")
    board.expect("CMD AT+CMGD=2,0")
    board.wait_log("Message: the real one")
    if board.blocks() != [("+4915123456789", "the real one")]:
        fail(f"logged {board.blocks()}\n{board.text()}")
    for memory in ("ME", "SR"):
        board.wait_log(f'New message 1 is in memory "{memory}", not "SM": not read')
    board.last_message(before="DELETED 1")


def case_startup_fails(board, option):
    """An ERROR or silence during start-up ends the reader with 1."""
    board.start_modem(*option)
    board.start_reader()
    if board.exit_code() != 1:
        fail("exit code not 1")
    if "Modem did not accept 'AT" not in board.text():
        fail(f"no start-up failure line\n{board.text()}")


def case_no_port():
    """No modem, no port path, or a port that is not there: the Part's lines and 1."""
    for modem_type, port, line in ((254, "/dev/ttyUSB2", "Modem serial port is empty"),
                                   (1, "", "Modem serial port is empty"),
                                   (1, "/dev/missing", "Error on setup serial port: '")):
        with Board(modem_type, port) as one:
            one.start_reader()
            if one.exit_code() != 1:
                fail(f"exit code not 1 for {port!r}")
            if line not in one.text():
                fail(f"no '{line}'\n{one.text()}")


def case_reopen(board):
    """The port goes away and comes back: one line each way, then messages are read again."""
    board.start_modem()
    board.start_reader()
    board.started()
    board.tell("hangup 3")
    board.expect("HANGUP")
    board.expect("REOPENED")
    board.wait_log("open again")
    if board.text().count("lost (") != 1:
        fail(f"the lost port flooded the log\n{board.text()}")
    board.tell("sms +4915123456789 after the gap")
    board.expect("CMD AT+CMGR=1")
    board.expect("CMD AT+CMGD=1,0")
    board.wait_log("Message: after the gap")


CASES = {
    "startup-echo": lambda board: case_startup(board, True),
    "startup-quiet": lambda board: case_startup(board, False),
    "notice": case_notice,
    "bad-notice": case_bad_notice,
    "not-notice": case_not_notice,
    "startup-error": lambda board: case_startup_fails(board, ["--fail", "AT+CMGF"]),
    "startup-silent": lambda board: case_startup_fails(board, ["--mute"]),
    "reopen": case_reopen,
}


def main():
    case = sys.argv[1]
    if case == "no-port":
        return case_no_port()
    with Board() as board:
        CASES[case](board)
        if board.reader.poll() is not None and case not in ("startup-error", "startup-silent"):
            fail(f"vornapp-sms ended with {board.reader.returncode}\n{board.text()}")


if __name__ == "__main__":
    run(main)
    print("PASS", sys.argv[1])
