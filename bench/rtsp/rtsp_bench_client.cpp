// Benchmark clients: N RTSP clients over UDP and M over interleaved TCP, one thread each, that
// play the stream and note the monotonic receive time of each frame's last packet (marker bit).
// Prints "client frame t_us" lines, the frame being the RTP timestamp / 3000 (30 fps media time).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The monotonic clock is shared by all processes on the machine, so these times can be set against
// those another local process takes from it.
uint64_t now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000 + (uint64_t)ts.tv_nsec / 1000;
}

// One client, run by one thread. Only that thread touches the object until main has joined it, so
// marks and error need no lock.
struct Client {
    int id;
    bool tcp;
    std::string host, url;
    int port;
    double seconds;
    std::vector<std::pair<uint32_t, uint64_t>> marks;
    std::string error;
    int fd = -1;
    // Bytes received on the RTSP connection and not yet consumed. Replies and interleaved media
    // share that connection, and a recv may end in the middle of either.
    std::string buf;
    int cseq = 0;

    // Blocks until something arrives; false means the server closed the connection or recv failed.
    bool fill() {
        char tmp[65536];
        ssize_t n = recv(fd, tmp, sizeof(tmp), 0);
        if (n <= 0)
            return false;
        buf.append(tmp, (size_t)n);
        return true;
    }

    void note_rtp(const uint8_t* p, size_t n) {
        // 12 bytes is the fixed RTP header, and the top bit of its second byte is the marker.
        if (n < 12 || !(p[1] & 0x80))
            return;
        uint32_t ts = ((uint32_t)p[4] << 24) | ((uint32_t)p[5] << 16) | ((uint32_t)p[6] << 8) | p[7];
        // Adding half a frame rounds to the nearest one: a timestamp of 8990 gives 10490 / 3000 =
        // 3, where plain division would give 2.
        marks.push_back({(ts + 1500) / 3000, now_us()});
    }

    // Takes interleaved frames off the buffer; returns a response text when one is complete.
    bool take_response(std::string* response) {
        // Consumes media frames until a whole response is at the front; returning false means more
        // bytes are needed, and an incomplete item stays in buf.
        for (;;) {
            if (buf.size() >= 4 && buf[0] == '$') {
                // The frame header is '$', a channel byte and a big-endian length. The casts stop
                // a signed char from going negative: 0x05 0xB4 is 1460.
                size_t n = ((uint8_t)buf[2] << 8) | (uint8_t)buf[3];
                if (buf.size() < 4 + n)
                    return false;
                // Channel 0 carries RTP, as SETUP asks with interleaved=0-1; frames on other
                // channels are dropped.
                if (buf[1] == 0)
                    note_rtp((const uint8_t*)buf.data() + 4, n);
                buf.erase(0, 4 + n);
                continue;
            }
            size_t end = buf.find("\r\n\r\n");
            // A '$' here means a frame header still short of its 4 bytes, which must not be
            // searched as text.
            if (buf.empty() || buf[0] == '$' || end == std::string::npos)
                return false;
            // The length counts only if found before the blank line, so a match in the body or a
            // later message is ignored; without one the body is empty.
            size_t len = 0, at = buf.find("Content-Length: ");
            if (at != std::string::npos && at < end)
                len = strtoul(buf.c_str() + at + 16, NULL, 10);
            if (buf.size() < end + 4 + len)
                return false;
            *response = buf.substr(0, end + 4 + len);
            buf.erase(0, end + 4 + len);
            return true;
        }
    }

    // Sends one request and waits for its reply; media arriving ahead of the reply is noted on the
    // way. Each line in hdrs must end in CRLF, as only the closing blank line is added. Returns an
    // empty string if the connection ends first.
    std::string request(const std::string& method, const std::string& uri, const std::string& hdrs) {
        std::string text =
            method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq) + "\r\n" + hdrs + "\r\n";
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end every
        // client in the process.
        send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        std::string r;
        while (!take_response(&r))
            if (!fill())
                return "";
        return r;
    }

    static std::string header(const std::string& r, const std::string& name) {
        size_t at = r.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return "";
        at += name.size() + 4;
        // Stops at a semicolon so that parameters are left off: "Session: 12345;timeout=60" gives
        // "12345".
        return r.substr(at, r.find_first_of(";\r", at) - at);
    }

    // Goes through DESCRIBE, SETUP and PLAY in order, since each needs something from the one
    // before: the track's address, then the session. A failure on the way sets error and ends this
    // client alone.
    void run() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        // Takes a dotted IPv4 address only; names are not resolved.
        inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        if (connect(fd, (sockaddr*)&a, sizeof(a)) < 0) {
            error = "connect";
            return;
        }
        std::string sdp = request("DESCRIBE", url, "Accept: application/sdp\r\n");
        size_t at = sdp.find("m=video");
        // Searching from the video section on skips control lines of the session or of earlier
        // media.
        at = at == std::string::npos ? at : sdp.find("a=control:", at);
        if (at == std::string::npos) {
            error = "no video control";
            return;
        }
        std::string control = sdp.substr(at + 10, sdp.find("\r\n", at) - at - 10);
        // The control value may be a full URL or a name relative to the stream's.
        std::string track = control.rfind("rtsp://", 0) == 0 ? control : url + "/" + control;

        int udp = -1, udp_rtcp = -1;
        std::string transport = "RTP/AVP/TCP;unicast;interleaved=0-1";
        if (!tcp) {
            // Ports are tried in even and odd pairs, RTP on the even one. Client 3 tries 40006,
            // then 40070; the step of 64 keeps clients 0 to 31 off each other's ports.
            for (int p = 40000 + id * 2; p < 60000 && udp < 0; p += 64) {
                udp = socket(AF_INET, SOCK_DGRAM, 0);
                udp_rtcp = socket(AF_INET, SOCK_DGRAM, 0);
                sockaddr_in u{};
                u.sin_family = AF_INET;
                u.sin_port = htons((uint16_t)p);
                sockaddr_in u2 = u;
                u2.sin_port = htons((uint16_t)(p + 1));
                if (bind(udp, (sockaddr*)&u, sizeof(u)) == 0 &&
                    bind(udp_rtcp, (sockaddr*)&u2, sizeof(u2)) == 0) {
                    // Asks for 4 MiB so that bursts of packets are less likely to be dropped while
                    // the thread is not running; the kernel may grant less.
                    int big = 4 << 20;
                    setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
                    transport =
                        "RTP/AVP;unicast;client_port=" + std::to_string(p) + "-" + std::to_string(p + 1);
                    break;
                }
                // If either port is taken both sockets are closed, as the pair must be adjacent.
                close(udp);
                close(udp_rtcp);
                udp = udp_rtcp = -1;
            }
        }
        std::string r = request("SETUP", track, "Transport: " + transport + "\r\n");
        std::string session = header(r, "Session");
        if (session.empty()) {
            error = "SETUP failed";
            return;
        }
        request("PLAY", url, "Session: " + session + "\r\nRange: npt=0.000-\r\n");
        uint64_t end = now_us() + (uint64_t)(seconds * 1e6);
        uint8_t pkt[65536];
        while (now_us() < end) {
            pollfd p[2] = {{fd, POLLIN, 0}, {udp, POLLIN, 0}};
            // The 100 ms limit lets the loop check the end time even when no data comes.
            if (poll(p, udp >= 0 ? 2 : 1, 100) <= 0)
                continue;
            if (p[0].revents & (POLLIN | POLLHUP)) {
                if (!fill())
                    break;
                std::string ignored;
                // The call is made for its side effect, noting interleaved RTP; any response text
                // is thrown away.
                while (take_response(&ignored)) {
                }
            }
            if (udp >= 0 && (p[1].revents & POLLIN)) {
                ssize_t n;
                // Empties the socket at each wake without blocking; recv returns -1 once nothing
                // is queued.
                while ((n = recv(udp, pkt, sizeof(pkt), MSG_DONTWAIT)) > 0)
                    note_rtp(pkt, (size_t)n);
            }
        }
        close(fd);
        if (udp >= 0) {
            close(udp);
            close(udp_rtcp);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr,
                "usage: rtsp_bench_client HOST:PORT/PATH UDP_CLIENTS TCP_CLIENTS SECONDS STAGGER_MS\n");
        return 2;
    }
    std::string target = argv[1];
    std::string host = target.substr(0, target.find(':'));
    // atoi stops at the slash, so "HOST:8554/cam" gives 8554.
    int port = atoi(target.c_str() + target.find(':') + 1);
    std::string url = "rtsp://" + target;
    int udp = atoi(argv[2]), tcp = atoi(argv[3]);
    double seconds = atof(argv[4]);
    // Sized once and never grown, because the threads hold references to its elements.
    std::vector<Client> clients((size_t)(udp + tcp));
    std::vector<std::thread> threads;
    for (int i = 0; i < udp + tcp; i++) {
        Client& c = clients[(size_t)i];
        c.id = i;
        // The first UDP_CLIENTS ids use UDP and the rest TCP: with 2 and 3, ids 0 and 1 are UDP, 2
        // to 4 TCP.
        c.tcp = i >= udp;
        c.host = host;
        c.url = url;
        c.port = port;
        c.seconds = seconds;
        threads.emplace_back([&c] { c.run(); });
        // Spaces out the starts so that the clients do not all connect at once.
        usleep((useconds_t)atoi(argv[5]) * 1000);
    }
    for (std::thread& t : threads)
        t.join();
    for (const Client& c : clients) {
        if (!c.error.empty())
            fprintf(stderr, "client %d: %s\n", c.id, c.error.c_str());
        for (const auto& m : c.marks)
            printf("%d %u %llu\n", c.id, m.first, (unsigned long long)m.second);
    }
    return 0;
}
