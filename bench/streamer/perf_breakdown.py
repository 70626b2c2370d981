"""Where a process's time went, from a `perf record --call-graph dwarf` file: each sample goes to
the first kind of work in the list below that any frame of its stack belongs to, so that the
allocations and locks inside libsrtp2 or the kernel's send path count as theirs.

usage: perf_breakdown.py PERF_DATA"""
import collections
import subprocess
import sys

# (kind, names a frame's symbol may contain), in order of precedence.
KINDS = [
    ("kernel: capture tap of the benchmark", ("packet_rcv", "dev_queue_xmit_nit", "tpacket_rcv")),
    ("kernel: waking the receiving sockets' readers", ("sock_def_readable",)),
    ("SRTP protect (libsrtp2 and its cipher)", ("srtp_protect", "srtp_aes_gcm", "srtp_cipher")),
    ("kernel: UDP send and loopback delivery", ("udp_sendmsg", "__sys_sendmmsg", "__sys_sendmsg",
                                               "__x64_sys_sendto", "__sys_sendto")),
    ("kernel: UDP receive", ("udp_recvmsg", "__sys_recvmmsg", "__sys_recvfrom", "__sys_recvmsg")),
    ("usrsctp (timers, associations)", ("sctp_", "usrsctp")),
    ("DTLS (OpenSSL)", ("SSL_", "ssl3_", "dtls1_")),
    ("libnice send path", ("nice_agent_send", "nice_socket_send", "socket_send_message")),
    ("kernel: futex (lock waits and wake-ups)", ("futex_",)),
    ("kernel: poll, sleep, scheduling", ("do_sys_poll", "hrtimer_nanosleep", "schedule", "do_epoll")),
    ("GLib main loop", ("g_main_context", "g_main_loop")),
    ("malloc and free", ("malloc", "_int_free", "cfree", "__libc_free", "calloc", "realloc", "operator new",
                         "operator delete")),
    ("mutexes", ("pthread_mutex", "pthread_rwlock", "__lll_lock")),
    ("copies", ("memcpy", "memmove")),
    ("NACK history", ("RtcpNackResponder",)),
    ("sender reports", ("RtcpSrReporter",)),
    ("track chain", ("TrackCore::send", "MediaHandler::outgoing", "TrackCore::transportSend")),
    ("SRTP and datagram glue", ("DtlsSrtpTransport::", "IceTransport::send")),
    ("fan-out", ("onStreamSample", "collectReadyTracks", "ClientsManager::forEach", "Fanout", "fanout")),
    ("dispatch queue", ("DispatchQueue",)),
    ("RTP source", ("RtpStreamSource",)),
    ("stream pacing", ("Stream::",)),
]


def kind_of(frames):
    for kind, names in KINDS:
        if any(n in sym for sym, _ in frames for n in names):
            return kind
    if frames:
        sym, dso = frames[0]
        return "other in " + (dso.rsplit("/", 1)[-1] if dso else "?")
    return "unknown"


def samples(path):
    out = subprocess.run(["perf", "script", "-i", path, "-F", "comm,tid,ip,sym,dso"], capture_output=True,
                         text=True, errors="replace").stdout
    frames = []
    for line in out.splitlines():
        if not line.strip():
            if frames:
                yield frames
            frames = []
        elif line.startswith((" ", "\t")):
            parts = line.strip().split(None, 1)
            rest = parts[1] if len(parts) > 1 else ""
            dso = rest[rest.rfind("(") + 1:-1] if rest.endswith(")") else ""
            sym = rest[:rest.rfind("(")].strip() if rest.endswith(")") else rest
            frames.append((sym, dso))
    if frames:
        yield frames


def breakdown(path):
    counts = collections.Counter(kind_of(f) for f in samples(path))
    total = sum(counts.values())
    return total, [(k, n * 100.0 / total) for k, n in counts.most_common()] if total else []


def main():
    total, rows = breakdown(sys.argv[1])
    print(f"{total} samples")
    for kind, share in rows:
        print(f"{share:6.1f}%  {kind}")


if __name__ == "__main__":
    main()
