// Fan-out benchmark: mixed MAVLink traffic at 921600 baud's worth (about 92 kB/s) is written
// into a pty; the frames are received on UDP at the streamer's telemetry port and timed. The
// same run measures the link client (frames parsed, checked and sent to three peers) and a
// plain byte relay (socat from the pty to UDP). Printed: messages per second, messages per
// second per core (messages over the relay's CPU seconds), and the added latency from the pty
// write to the UDP receive (p50, p99).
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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PtyPair.h"
#include "vornapp/Defaults.h"
#include "vornapp/MavlinkParser.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

uint64_t now_us() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    auto close = line.rfind(')');
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Mixed traffic: HEARTBEAT, ATTITUDE, GPS_RAW_INT and STATUSTEXT; the last two carry the time
// of their write, which the receiver reads back.
struct Traffic {
    mavlink_message_t msg{};
    uint8_t seq = 0;
    unsigned turn = 0;

    size_t next(uint8_t* out) {
        uint64_t t = now_us();
        switch (turn++ % 4) {
            case 0: {
                mavlink_heartbeat_t hb{};
                hb.type = 2;
                hb.mavlink_version = 3;
                mavlink_msg_heartbeat_encode(1, 1, seq++, &msg, &hb);
                break;
            }
            case 1: {
                mavlink_attitude_t a{};
                a.time_boot_ms = uint32_t(t / 1000);
                a.roll = 0.25f;
                a.pitch = -0.5f;
                a.yaw = 1.0f;
                mavlink_msg_attitude_encode(1, 1, seq++, &msg, &a);
                break;
            }
            case 2: {
                mavlink_gps_raw_int_t g{};
                g.time_usec = t;
                g.lat = 471234567;
                g.lon = 85123456;
                g.alt = 450000;
                g.satellites_visible = 10;
                mavlink_msg_gps_raw_int_encode(1, 1, seq++, &msg, &g);
                break;
            }
            default: {
                mavlink_statustext_t st{};
                st.severity = 6;
                std::snprintf(st.text, sizeof st.text, "t=%llu", (unsigned long long)t);
                mavlink_msg_statustext_encode(1, 1, seq++, &msg, &st);
                break;
            }
        }
        return mavlink_msg_to_send_buffer(out, &msg);
    }
};

struct Result {
    uint64_t messages = 0;
    double seconds = 0, cpu = 0;
    std::vector<double> latencyUs;
};

// Writes traffic into the pty master for the given time while receiving on the UDP socket.
Result measure(int master, int udp, pid_t relay, double seconds) {
    Result r;
    Traffic traffic;
    MavlinkParser parser(0);
    parser.setOnReadyCallback([&](const mavlink_message_t& m) {
        ++r.messages;
        uint64_t at = now_us();
        if (m.msgid == MAVLINK_MSG_ID_GPS_RAW_INT) {
            mavlink_gps_raw_int_t g;
            mavlink_msg_gps_raw_int_decode(&m, &g);
            r.latencyUs.push_back(double(at - g.time_usec));
        } else if (m.msgid == MAVLINK_MSG_ID_STATUSTEXT) {
            mavlink_statustext_t st;
            mavlink_msg_statustext_decode(&m, &st);
            unsigned long long t;
            if (std::sscanf(st.text, "t=%llu", &t) == 1)
                r.latencyUs.push_back(double(at - t));
        }
    });
    const double bytesPerSecond = 921600.0 / 10.0;  // 8N1: ten bits a byte
    double cpu0 = cpu_seconds(relay);
    auto start = Clock::now(),
         end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    double sent = 0;
    uint8_t frame[MAVLINK_MAX_PACKET_LEN], buf[4096];
    while (Clock::now() < end) {
        double due = std::chrono::duration<double>(Clock::now() - start).count() * bytesPerSecond;
        while (sent < due) {
            size_t n = traffic.next(frame);
            if (::write(master, frame, n) > 0)
                sent += double(n);
        }
        pollfd p{udp, POLLIN, 0};
        while (::poll(&p, 1, 1) > 0) {
            ssize_t n = ::recv(udp, buf, sizeof buf, 0);
            if (n > 0)
                parser.parse(buf, size_t(n));
        }
    }
    // Let what is in flight arrive.
    auto drainEnd = Clock::now() + std::chrono::milliseconds(300);
    pollfd p{udp, POLLIN, 0};
    while (Clock::now() < drainEnd && ::poll(&p, 1, 50) > 0) {
        ssize_t n = ::recv(udp, buf, sizeof buf, 0);
        if (n > 0)
            parser.parse(buf, size_t(n));
    }
    r.seconds = seconds;
    r.cpu = cpu_seconds(relay) - cpu0;
    return r;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

void print(const char* name, const Result& r) {
    double perCore = r.cpu > 0 ? double(r.messages) / r.cpu : 0;
    std::printf("%-22s %10.0f msg/s %14.0f msg/s/core %9.0f us p50 %9.0f us p99 (cpu %.2f s, %zu timed)\n",
                name, double(r.messages) / r.seconds, perCore, percentile(r.latencyUs, 0.5),
                percentile(r.latencyUs, 0.99), r.cpu, r.latencyUs.size());
}

int udp_on(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return -1;
    return fd;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <build dir> [seconds]\n", argv[0]);
        return 2;
    }
    const std::string build = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    char tmpl[] = "/tmp/vornapp-bench-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    setenv("VORNAPP_ROOT", root.c_str(), 1);
    int udp = udp_on(vornapp::Defaults::mavlink_proxy_port);
    if (udp < 0) {
        std::perror("bind the proxy port");
        return 1;
    }

    // The link client on a pty of its own, logging at information level.
    std::string slave;
    int master = open_raw_pty(slave);
    pid_t board = spawn({build + "/sim/board/vornapp-sim-board", "--mav-serial", slave});
    int status;
    waitpid(board, &status, 0);
    pid_t client = spawn({build + "/link/vornapp"});
    ::usleep(3000000);  // start-up: one second's pause, sockets opened by "connect"
    Result linkResult = measure(master, udp, client, seconds);
    stop(client);
    ::close(master);

    // socat: bytes from the pty to the same UDP port, no parsing.
    master = open_raw_pty(slave);
    pid_t relay = spawn({"socat", "-u", "FILE:" + slave + ",raw,echo=0",
                         "UDP-SENDTO:127.0.0.1:" + std::to_string(vornapp::Defaults::mavlink_proxy_port)});
    ::usleep(500000);
    Result socatResult = measure(master, udp, relay, seconds);
    stop(relay);
    ::close(master);

    std::printf("fan-out at 921600 baud's worth of mixed traffic, %.0f s each\n", seconds);
    print("vornapp (3 peers)", linkResult);
    print("socat byte relay", socatResult);
    return 0;
}
