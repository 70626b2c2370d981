// Link-server simulator on UDP. Answers every login (BRANTEL_VORN_AUTH) with a
// BRANTEL_VORN_AUTH_RESPONSE of --resp-type, sends BRANTEL_HEARTBEAT to the unit once a second
// after its first datagram, and with --silent-after falls silent (receives, answers nothing)
// that many seconds after the first login. Once a second it prints what it received, by
// message id, so that the unit's traffic can be watched.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>

#include "fclink/MavlinkParser.h"
#include "settings/Defaults.h"

namespace {

// Waits up to 100 ms for a datagram, feeds it to the parser, and then checks the timers for
// silence, heartbeat and report. The parser's callback counts messages and answers logins through
// the same send helper, message buffer and sequence number as the heartbeats. Replies go to peer,
// which each received datagram overwrites, so the latest sender gets them. Once silent is set it
// stays set, while counting and printing go on.
volatile std::sig_atomic_t stop = 0;

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Link-server simulator"};
    std::string address = "127.0.0.1";
    int port = vornapp::Defaults::mavlink_remote_port;
    int respType = 1;
    double silentAfter = 0;
    app.add_option("--address", address, "Address to listen on");
    app.add_option("--port", port, "UDP port to listen on");
    app.add_option("--resp-type", respType, "resp_type of the login answers (2 asks for a new login)");
    app.add_option("--silent-after", silentAfter,
                   "Fall silent this many seconds after the first login (0: never)");
    CLI11_PARSE(app, argc, argv);
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });
    // Line buffering makes each line appear at once even when the output is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(port));
    // inet_pton returns 1 only for a dotted IPv4 address, so a host name such as localhost is
    // refused here.
    if (fd < 0 || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("linkserver-sim: bind");
        return 1;
    }
    std::printf("linkserver-sim: listening on %s:%d, resp_type %d\n", address.c_str(), port, respType);

    using clock = std::chrono::steady_clock;
    sockaddr_in peer{};
    bool havePeer = false, silent = false;
    // A zero firstLogin means that no login has arrived yet.
    clock::time_point firstLogin{}, nextBeat = clock::now(),
                                    nextReport = clock::now() + std::chrono::seconds(1);
    uint8_t seq = 0;
    std::map<uint32_t, unsigned> counts;
    mavlink_message_t out{};
    uint8_t frame[MAVLINK_MAX_PACKET_LEN];
    // The unnamed parameter takes the result of an encode call. Arguments are evaluated before the
    // body runs, so out is already filled when it is serialized here. Needs a peer, so call it
    // only after a datagram has arrived.
    auto send = [&](uint16_t) {
        uint16_t n = mavlink_msg_to_send_buffer(frame, &out);
        sendto(fd, frame, n, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    };

    MavlinkParser parser(0);
    parser.setOnReadyCallback([&](const mavlink_message_t& m) {
        ++counts[m.msgid];
        if (m.msgid == MAVLINK_MSG_ID_BRANTEL_VORN_AUTH) {
            mavlink_brantel_vorn_auth_t auth;
            mavlink_msg_brantel_vorn_auth_decode(&m, &auth);
            // Repeated logins do not restart the --silent-after time.
            if (firstLogin == clock::time_point{})
                firstLogin = clock::now();
            std::printf("linkserver-sim: login imei %llu version %llu%s\n", (unsigned long long)auth.imei,
                        (unsigned long long)auth.version, silent ? " (silent)" : "");
            if (!silent) {
                mavlink_brantel_vorn_auth_response_t r{uint8_t(respType)};
                send(mavlink_msg_brantel_vorn_auth_response_encode(250, 1, seq++, &out, &r));
            }
        } else if (m.msgid == MAVLINK_MSG_ID_STATUSTEXT) {
            mavlink_statustext_t st;
            mavlink_msg_statustext_decode(&m, &st);
            // The text field holds 50 characters and has no terminating zero when full, so the
            // precision bounds the read.
            std::printf("linkserver-sim: status text '%.50s'\n", st.text);
        }
    });

    uint8_t buf[3000];
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        // The timeout lets heartbeats, reports and stop be handled without traffic. A signal makes
        // poll return -1, and the loop condition then ends the run.
        if (poll(&p, 1, 100) > 0) {
            // recvfrom overwrites len, so it is set anew for each call.
            socklen_t len = sizeof peer;
            ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len);
            if (n > 0) {
                havePeer = true;
                parser.parse(buf, size_t(n));
            }
        }
        auto now = clock::now();
        // With --silent-after 2.5 and a first login at 10 s, silence starts on the first pass at
        // or after 12.5 s.
        if (silentAfter > 0 && firstLogin != clock::time_point{} && !silent &&
            now - firstLogin >= std::chrono::duration<double>(silentAfter)) {
            silent = true;
            std::printf("linkserver-sim: falling silent\n");
        }
        // nextBeat starts at program start, so the first heartbeat normally leaves in the same
        // pass as the first datagram. Counting on from now, not from the due time, avoids a burst
        // for the seconds spent waiting for a peer.
        if (havePeer && !silent && now >= nextBeat) {
            mavlink_brantel_heartbeat_t hb{};
            // Wall-clock milliseconds since the epoch; the schedule itself runs on the steady
            // clock, which time changes do not move.
            hb.time = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
            hb.type = 1;
            send(mavlink_msg_brantel_heartbeat_encode(250, 1, seq++, &out, &hb));
            nextBeat = now + std::chrono::seconds(1);
        }
        if (now >= nextReport) {
            std::string line;
            for (auto& [id, n] : counts)
                line += " " + std::to_string(id) + ":" + std::to_string(n);
            if (!line.empty())
                std::printf("linkserver-sim: received by id%s\n", line.c_str());
            // Each report covers only the messages since the one before; a second without any
            // prints nothing.
            counts.clear();
            nextReport = now + std::chrono::seconds(1);
        }
    }
    close(fd);
    return 0;
}
