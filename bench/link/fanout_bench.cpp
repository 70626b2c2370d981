// Fan-out benchmark: mixed MAVLink traffic at 921600 baud's worth (about 92 kB/s) is written into
// a pty, and every peer a relay serves listens on loopback. Three relays run side by side, each
// on a pty of its own:
// - vornapp, the link client: frames parsed, checked and sent to each of its three peers as one
//   datagram each: the link server (which answers the logins and sends heartbeats, so the client
//   stays connected), the streamer's telemetry proxy and a local peer (known to the client from
//   the datagrams it sent);
// - the floor, the same work at its least (fanout_floor.c): frames cut by their headers and sent
//   to three peers of its own, one sendmmsg per peer and read;
// - socat, the byte relay users would pick: the raw bytes to one peer.
// The traffic goes to one relay at a time, in windows of one second taken in turn, so that the
// load of a shared machine falls alike on all three. Printed per relay: messages per second at
// its proxy (its first peer), datagrams per message over all its peers, CPU per message (the
// relay process's CPU time in its windows over the messages at its proxy), the latency from the
// pty write to the proxy's receive under load (p50, p99), and that of the first frame after a
// quiet gap of 1.2 to 2.6 s on every line (p50, max); then vornapp's CPU per message over the
// floor's and over socat's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PtyPair.h"
#include "fclink/MavlinkParser.h"
#include "settings/Defaults.h"
#include "vornapp/ExecArgv.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kGaps = 8;
constexpr double kBytesPerSecond = 921600.0 / 10.0;  // 8N1: ten bits a byte

uint64_t now_us() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

pid_t spawn(const std::vector<std::string>& args) {
    const std::vector<char*> argv = vornapp::exec_argv(args);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// CPU time of all the process's threads, to the nanosecond (the first field of each schedstat).
double cpu_seconds(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns)
            total += double(ns) / 1e9;
    }
    return total;
}

size_t frame_of(const mavlink_message_t& msg, uint8_t* out) {
    return mavlink_msg_to_send_buffer(out, &msg);
}

// A STATUSTEXT from the flight controller that carries the time of its write.
size_t timed_text(uint8_t seq, uint64_t t, uint8_t* out) {
    mavlink_statustext_t st{};
    st.severity = 6;
    std::snprintf(st.text, sizeof st.text, "t=%llu", (unsigned long long)t);
    mavlink_message_t msg;
    mavlink_msg_statustext_encode(1, 1, seq, &msg, &st);
    return frame_of(msg, out);
}

size_t heartbeat(uint8_t sysid, uint8_t compid, uint8_t seq, uint8_t* out) {
    mavlink_heartbeat_t hb{};
    hb.type = 2;
    hb.mavlink_version = 3;
    mavlink_message_t msg;
    mavlink_msg_heartbeat_encode(sysid, compid, seq, &msg, &hb);
    return frame_of(msg, out);
}

// Mixed traffic: HEARTBEAT, ATTITUDE, GPS_RAW_INT and STATUSTEXT; the last two carry the time of
// their write, which the proxy reads back.
struct Traffic {
    uint8_t seq = 0;
    unsigned turn = 0;

    size_t next(uint8_t* out) {
        uint64_t t = now_us();
        mavlink_message_t msg;
        switch (turn++ % 4) {
            case 0:
                return heartbeat(1, 1, seq++, out);
            case 1: {
                mavlink_attitude_t a{};
                a.time_boot_ms = uint32_t(t / 1000);
                a.roll = 0.25f;
                a.pitch = -0.5f;
                a.yaw = 1.0f;
                mavlink_msg_attitude_encode(1, 1, seq++, &msg, &a);
                return frame_of(msg, out);
            }
            case 2: {
                mavlink_gps_raw_int_t g{};
                g.time_usec = t;
                g.lat = 471234567;
                g.lon = 85123456;
                g.alt = 450000;
                g.satellites_visible = 10;
                mavlink_msg_gps_raw_int_encode(1, 1, seq++, &msg, &g);
                return frame_of(msg, out);
            }
            default:
                return timed_text(seq++, t, out);
        }
    }
};

// The write time a timed message carries, or 0.
uint64_t written_at(const mavlink_message_t& m) {
    if (m.msgid == MAVLINK_MSG_ID_GPS_RAW_INT) {
        mavlink_gps_raw_int_t g;
        mavlink_msg_gps_raw_int_decode(&m, &g);
        return g.time_usec;
    }
    if (m.msgid == MAVLINK_MSG_ID_STATUSTEXT) {
        mavlink_statustext_t st;
        mavlink_msg_statustext_decode(&m, &st);
        unsigned long long t;
        if (std::sscanf(st.text, "t=%llu", &t) == 1)
            return t;
    }
    return 0;
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket bound to the loopback port (0: a free one), with room for a burst; -1 on failure.
int udp_on(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in a = loopback(port);
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : -1;
}

uint16_t port_of(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

void send_to(int fd, const uint8_t* data, size_t n, const sockaddr_in& to) {
    sendto(fd, data, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// One listening peer of a relay. It counts the flight controller's messages and the datagrams
// it receives; other messages (the client's own, to the link server) go to onOther.
struct Peer {
    int fd;
    MavlinkParser parser{0};
    uint64_t messages = 0, datagrams = 0;
    sockaddr_in from{};
    std::function<void(const mavlink_message_t&)> onFc, onOther;

    explicit Peer(int f) : fd(f) {
        parser.setOnReadyCallback([this](const mavlink_message_t& m) {
            if (m.sysid == 1 && m.compid == 1) {
                ++messages;
                if (onFc)
                    onFc(m);
            } else if (onOther) {
                onOther(m);
            }
        });
    }
    void receive() {
        uint8_t buf[4096];
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n > 0) {
            ++datagrams;
            parser.parse(buf, size_t(n));
        }
    }
};

// A relay on a pty of its own with its peers, the first of them its proxy.
struct Relay {
    const char* name;
    std::string slave;
    int master = -1;
    pid_t pid = -1;
    std::vector<std::unique_ptr<Peer>> peers;
    Traffic traffic;
    double cpu = 0, seconds = 0;
    uint64_t messages = 0, datagrams = 0;
    std::vector<double> latencyUs, gapUs;
    uint64_t gapAt = 0;  // write time of the frame after the current gap; 0 when none is awaited

    Relay(const char* n, std::vector<int> fds) : name(n) {
        master = open_raw_pty(slave);
        for (int fd : fds)
            peers.push_back(std::make_unique<Peer>(fd));
        peers[0]->onFc = [this](const mavlink_message_t& m) {
            uint64_t t = written_at(m), at = now_us();
            if (t != 0 && t == gapAt) {
                gapUs.push_back(double(at - t));
                gapAt = 0;
            } else if (t != 0) {
                latencyUs.push_back(double(at - t));
            }
        };
    }
    Peer& proxy() { return *peers[0]; }
    uint64_t received() const {
        uint64_t n = 0;
        for (const auto& p : peers)
            n += p->datagrams;
        return n;
    }
    double cpuPerMessage() const { return messages > 0 ? cpu * 1e6 / double(messages) : 0; }
    void print() const {
        char label[64];
        std::snprintf(label, sizeof label, "%s, %zu peer%s", name, peers.size(), peers.size() > 1 ? "s" : "");
        std::printf("%-22s %8.0f %9.2f %10.2f %9.0f %9.0f %9.0f %9.0f  (%zu/%d gaps)\n", label,
                    seconds > 0 ? double(messages) / seconds : 0,
                    messages ? double(datagrams) / double(messages) : 0, cpuPerMessage(),
                    percentile(latencyUs, 0.5), percentile(latencyUs, 0.99), percentile(gapUs, 0.5),
                    percentile(gapUs, 1.0), gapUs.size(), kGaps);
    }
};

// Every relay's peers and pty, polled together; the link server answers the client.
class Bench {
  public:
    std::vector<std::unique_ptr<Relay>> relays;
    Peer* linkServer = nullptr;

    // Receives for up to ms, then as long as something keeps coming within 1 ms. What the relays
    // write to their ptys (the client forwards to the flight controller) is read and dropped.
    void receive(int ms) {
        std::vector<pollfd> fds;
        std::vector<Peer*> of;
        for (auto& r : relays) {
            fds.push_back({r->master, POLLIN, 0});
            of.push_back(nullptr);
            for (auto& p : r->peers) {
                fds.push_back({p->fd, POLLIN, 0});
                of.push_back(p.get());
            }
        }
        while (::poll(fds.data(), nfds_t(fds.size()), ms) > 0) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                if (of[i]) {
                    of[i]->receive();
                } else {
                    uint8_t drop[1024];
                    ssize_t n = ::read(fds[i].fd, drop, sizeof drop);
                    (void)n;
                }
            }
            ms = 1;
        }
        serverAlive();
    }

    // Writes heartbeats into the relay's pty until one reaches its proxy.
    bool warmUp(Relay& r) {
        uint8_t frame[MAVLINK_MAX_PACKET_LEN];
        auto end = Clock::now() + std::chrono::seconds(30);
        for (uint8_t seq = 0; r.proxy().messages == 0; ++seq) {
            if (Clock::now() > end || ::write(r.master, frame, heartbeat(1, 1, seq, frame)) < 0)
                return false;
            receive(100);
        }
        return true;
    }

    // The local peer sends the client heartbeats until the client serves it too.
    bool registerLocalPeer(Relay& client, Peer& local) {
        uint8_t frame[MAVLINK_MAX_PACKET_LEN];
        auto end = Clock::now() + std::chrono::seconds(30);
        for (uint8_t seq = 0; Clock::now() < end; ++seq) {
            send_to(local.fd, frame, heartbeat(255, 190, seq, frame),
                    loopback(vornapp::Defaults::mavlink_local_port));
            ::write(client.master, frame, heartbeat(1, 1, seq, frame));
            receive(100);
            if (local.messages > 0)
                return true;
        }
        return false;
    }

    // One window of traffic at the line's rate into the relay's pty.
    void window(Relay& r, double seconds) {
        double cpu0 = cpu_seconds(r.pid);
        uint64_t messages0 = r.proxy().messages, datagrams0 = r.received();
        auto start = Clock::now(),
             end =
                 start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        double sent = 0;
        uint8_t frame[MAVLINK_MAX_PACKET_LEN];
        while (Clock::now() < end) {
            double due = std::chrono::duration<double>(Clock::now() - start).count() * kBytesPerSecond;
            while (sent < due) {
                size_t n = r.traffic.next(frame);
                if (::write(r.master, frame, n) > 0)
                    sent += double(n);
            }
            receive(1);
        }
        receive(50);  // what is still in flight
        r.cpu += cpu_seconds(r.pid) - cpu0;
        r.seconds += seconds;
        r.messages += r.proxy().messages - messages0;
        r.datagrams += r.received() - datagrams0;
    }

    // After a quiet gap on every line, one timed frame into each relay's pty in turn.
    void gap(int i) {
        auto quietUntil = Clock::now() + std::chrono::milliseconds(1200 + i * 1400 / (kGaps - 1));
        while (Clock::now() < quietUntil)
            receive(50);
        uint8_t frame[MAVLINK_MAX_PACKET_LEN];
        for (auto& r : relays) {
            r->gapAt = now_us();
            ::write(r->master, frame, timed_text(uint8_t(i), r->gapAt, frame));
            auto giveUp = Clock::now() + std::chrono::seconds(5);
            while (r->gapAt != 0 && Clock::now() < giveUp)
                receive(20);
            r->gapAt = 0;
        }
    }

  private:
    uint8_t serverSeq = 0;
    Clock::time_point nextHeartbeat{};

    void answer(const mavlink_message_t& m) {
        if (m.msgid != MAVLINK_MSG_ID_BRANTEL_VORN_AUTH)
            return;
        mavlink_brantel_vorn_auth_response_t r{1};
        mavlink_message_t msg;
        mavlink_msg_brantel_vorn_auth_response_encode(250, 1, serverSeq++, &msg, &r);
        uint8_t out[MAVLINK_MAX_PACKET_LEN];
        send_to(linkServer->fd, out, frame_of(msg, out), linkServer->from);
    }
    // The link server's heartbeat once a second, to the address the client sends from.
    void serverAlive() {
        if (!linkServer || linkServer->from.sin_port == 0 || Clock::now() < nextHeartbeat)
            return;
        nextHeartbeat = Clock::now() + std::chrono::seconds(1);
        mavlink_brantel_heartbeat_t hb{};
        hb.time = now_us();
        mavlink_message_t msg;
        mavlink_msg_brantel_heartbeat_encode(250, 1, serverSeq++, &msg, &hb);
        uint8_t out[MAVLINK_MAX_PACKET_LEN];
        send_to(linkServer->fd, out, frame_of(msg, out), linkServer->from);
    }

  public:
    void serveLogins(Peer& server) {
        linkServer = &server;
        server.onOther = [this](const mavlink_message_t& m) { answer(m); };
    }
};

void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <build dir> [seconds per relay]\n", argv[0]);
        return 2;
    }
    const std::string build = argv[1];
    const int windows = std::max(1, argc > 2 ? std::atoi(argv[2]) : 10);
    char tmpl[] = "/tmp/vornapp-bench-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    setenv("VORNAPP_ROOT", root.c_str(), 1);

    Bench bench;
    // The client's peers are at the ports it knows; the others' anywhere.
    bench.relays.push_back(std::make_unique<Relay>(
        "vornapp", std::vector<int>{udp_on(vornapp::Defaults::mavlink_proxy_port),
                                    udp_on(vornapp::Defaults::mavlink_remote_port), udp_on(0)}));
    bench.relays.push_back(
        std::make_unique<Relay>("floor", std::vector<int>{udp_on(0), udp_on(0), udp_on(0)}));
    bench.relays.push_back(std::make_unique<Relay>("socat (bytes)", std::vector<int>{udp_on(0)}));
    for (auto& r : bench.relays) {
        for (auto& p : r->peers) {
            if (p->fd < 0) {
                std::perror("bind the peers' ports");
                return 1;
            }
        }
    }
    Relay &client = *bench.relays[0], &floor = *bench.relays[1], &socat = *bench.relays[2];
    bench.serveLogins(*client.peers[1]);

    pid_t board = spawn({build + "/sim/board/vornapp-sim-board", "--mav-serial", client.slave});
    int status;
    waitpid(board, &status, 0);
    client.pid = spawn({build + "/link/vornapp"});
    std::vector<std::string> floorArgs = {build + "/bench/link/link_fanout_floor", floor.slave};
    for (auto& p : floor.peers)
        floorArgs.push_back(std::to_string(port_of(p->fd)));
    floor.pid = spawn(floorArgs);
    socat.pid = spawn({"socat", "-u", "FILE:" + socat.slave + ",raw,echo=0",
                       "UDP-SENDTO:127.0.0.1:" + std::to_string(port_of(socat.proxy().fd))});

    bool ok = true;
    for (auto& r : bench.relays) {
        if (r->pid <= 0 || !bench.warmUp(*r)) {
            std::fprintf(stderr, "%s: did not start relaying\n", r->name);
            ok = false;
        }
    }
    if (ok && !bench.registerLocalPeer(client, *client.peers[2])) {
        std::fprintf(stderr, "vornapp: does not serve the local peer\n");
        ok = false;
    }
    if (ok) {
        bench.receive(300);
        for (int w = 0; w < windows; ++w)
            for (auto& r : bench.relays)
                bench.window(*r, 1.0);
        for (int i = 0; i < kGaps; ++i)
            bench.gap(i);

        std::printf(
            "fan-out of 921600 baud's worth of mixed MAVLink, %d s per relay in 1 s windows taken in turn\n",
            windows);
        std::printf("%-22s %8s %9s %10s %9s %9s %9s %9s\n", "relay", "msg/s", "dgram/msg", "cpu us/msg",
                    "load p50", "load p99", "gap p50", "gap max");
        for (auto& r : bench.relays)
            r->print();
        std::printf(
            "latencies in us from the pty write to the proxy; gap: the first frame after 1.2-2.6 s quiet\n");
        std::printf("vornapp CPU per message: %.2fx the floor, %.2fx socat\n",
                    client.cpuPerMessage() / std::max(floor.cpuPerMessage(), 1e-9),
                    client.cpuPerMessage() / std::max(socat.cpuPerMessage(), 1e-9));
    }
    for (auto& r : bench.relays) {
        stop(r->pid);
        ::close(r->master);
    }
    return ok ? 0 : 1;
}
