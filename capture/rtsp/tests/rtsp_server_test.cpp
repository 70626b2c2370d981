// RTSP server core and event pump over real loopback sockets: requests and responses, sessions,
// transports, bad peers, and media with sender reports.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "rtsp_server.h"
#include "rtsp_server_internal.h"

namespace {

struct Response {
    // Stays 0 when no complete response arrived in time, so a comparison with a real status fails.
    int status = 0;
    std::map<std::string, std::string> headers;
    // Header names as they arrived, which the map above cannot tell because it sorts them.
    std::vector<std::string> order;
    std::string body;
};

// Gives each test its own server with one H.264 session at /usb/0. Client and server share the
// test's thread, so the server gets on with its work when a helper calls rtsp_do_event; a test
// that blocks on a socket without pumping would wait for an answer that cannot come.
class RtspServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Starts from a port taken from the process id, so test processes running side by side
        // seldom meet, and moves on while the port is in use. Process 1234, for example, starts at
        // 21234.
        for (port_ = 20000 + getpid() % 20000; !srv_; port_++)
            srv_ = rtsp_create_server(port_);
        // The loop also steps on after the successful try, so the port in use is one lower.
        port_--;
        session_ = rtsp_new_session(srv_, "/usb/0");
        ASSERT_NE(session_, nullptr);
        // No codec data is given, so the parameter sets can become known only from the frames sent
        // later.
        ASSERT_EQ(rtsp_set_video(session_, RTSP_CODEC_ID_VIDEO_H264, NULL, 0), 0);
        url_ = "rtsp://127.0.0.1:" + std::to_string(port_) + "/usb/0";
    }
    void TearDown() override {
        // The fixture owns the sockets in this list. A test that adds one must not close it as
        // well, or the number might by then belong to another descriptor.
        for (int fd : fds_)
            close(fd);
        rtsp_destroy_server(srv_);
    }

    // A client connection; with rcvbuf, a small receive buffer set before connecting.
    int connect_client(int rcvbuf = 0) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (rcvbuf > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes this from the listen backlog, before the server has accepted
        // anything.
        EXPECT_EQ(connect(fd, (sockaddr*)&a, sizeof(a)), 0);
        fds_.push_back(fd);
        // Lets the server accept, so a test can look at srv_->client_list as soon as it has the
        // socket.
        pump();
        return fd;
    }

    // Several rounds, because one event call need not both accept a connection and handle what it
    // sent.
    void pump(int rounds = 5) {
        for (int i = 0; i < rounds; i++)
            rtsp_do_event(srv_);
    }

    // Reads from fd while pumping the server, until `done` accepts what arrived or time runs out.
    template <typename Done>
    std::string read_until(int fd, std::string& buf, Done done) {
        // Gives up after 400 rounds with waits of up to 5 ms, about two seconds on a silent
        // socket. The caller must check the buffer itself, since a timeout and a closed connection
        // also end the loop.
        for (int i = 0; i < 400 && !done(buf); i++) {
            rtsp_do_event(srv_);
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                char tmp[65536];
                ssize_t n = recv(fd, tmp, sizeof(tmp), 0);
                if (n <= 0)
                    break;
                buf.append(tmp, (size_t)n);
            }
        }
        return buf;
    }

    // Sends one request with the next CSeq and waits for its response. Each line in headers must
    // bring its own line end, because the empty line that ends the block follows directly.
    Response request(int fd, const std::string& method, const std::string& uri,
                     const std::string& headers = "") {
        std::string text =
            method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n" + headers + "\r\n";
        // MSG_NOSIGNAL keeps a connection already closed by the server from ending the test
        // process with SIGPIPE.
        send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        // Bytes read beyond one response stay here for the next request on the same socket.
        std::string& buf = pending_[fd];
        Response r;
        // Tells whether a whole response is at the front of the buffer. It also removes the
        // interleaved frames before it, so the code after the wait can take the status line from
        // offset 0.
        auto complete = [](std::string& b) {
            while (!b.empty() && b[0] == '$') {  // skip interleaved frames
                if (b.size() < 4)
                    return false;
                // The length is the last two bytes of the 4-byte header, high byte first: 0x00
                // 0x10 makes a frame of 20 bytes.
                size_t n = 4 + (((uint8_t)b[2] << 8) | (uint8_t)b[3]);
                if (b.size() < n)
                    return false;
                b.erase(0, n);
            }
            size_t end = b.find("\r\n\r\n");
            if (end == std::string::npos)
                return false;
            size_t len = 0, pos = b.find("Content-Length: ");
            // The search runs over the whole buffer, so a match behind the end of the headers
            // belongs to a body or a later response and does not count.
            if (pos != std::string::npos && pos < end)
                len = std::stoul(b.substr(pos + 16));
            return b.size() >= end + 4 + len;
        };
        read_until(fd, buf, complete);
        // The wait may have ended without a response, so the same test is made again. Repeating it
        // is harmless, as it removes only whole interleaved frames.
        if (!complete(buf))
            return r;
        size_t end = buf.find("\r\n\r\n");
        std::string head = buf.substr(0, end);
        // "RTSP/1.0 " is 9 characters long and the status is the 3 digits after it.
        r.status = std::stoi(head.substr(9, 3));
        size_t pos = head.find("\r\n");
        // pos stands on the line end before a header, so the header starts at pos + 2. The block
        // was cut before the empty line, so the last header finds no further line end and runs to
        // the end of head.
        while (pos != std::string::npos) {
            size_t next = head.find("\r\n", pos + 2);
            std::string line =
                head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            size_t colon = line.find(": ");
            r.headers[line.substr(0, colon)] = line.substr(colon + 2);
            r.order.push_back(line.substr(0, colon));
            pos = next;
        }
        size_t len = r.headers.count("Content-Length") ? std::stoul(r.headers["Content-Length"]) : 0;
        r.body = buf.substr(end + 4, len);
        // Removes exactly this response. Anything behind it, such as media, is kept for the next
        // call.
        buf.erase(0, end + 4 + len);
        return r;
    }

    // Pumps and throws away what arrives until the connection ends, for up to 200 rounds of 5 ms,
    // about a second.
    bool closed_by_server(int fd) {
        std::string buf;
        for (int i = 0; i < 200; i++) {
            rtsp_do_event(srv_);
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                char tmp[4096];
                ssize_t n = recv(fd, tmp, sizeof(tmp), MSG_DONTWAIT);
                // An error counts as closed too: a server that closes with unread input can make
                // the peer see a reset instead of a plain end.
                if (n <= 0)
                    return true;
            }
        }
        return false;
    }

    int clients() {
        int n = 0;
        for (rtsp_client_connection* cc = srv_->client_list; cc; cc = cc->next)
            n++;
        return n;
    }

    // Asks for channels 0 and 1 on the RTSP connection itself: media arrives on 0 and sender
    // reports on 1.
    Response setup_tcp(int fd) {
        return request(fd, "SETUP", url_ + "/track1", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    }

    // Must start as null, since SetUp tries ports until this is set.
    rtsp_server* srv_ = nullptr;
    rtsp_session* session_ = nullptr;
    int port_ = 0;
    // Shared by all clients of a test, and raised before use, so the first request carries 1.
    int cseq_ = 0;
    std::string url_;
    std::vector<int> fds_;
    std::map<int, std::string> pending_;
};

// Reads the 8 hex digits behind "ssrc=" in the Transport header, and gives 0 when there are none.
uint32_t ssrc_of(Response& r) {
    const std::string& t = r.headers["Transport"];
    size_t at = t.find("ssrc=");
    return at == std::string::npos ? 0 : (uint32_t)std::stoul(t.substr(at + 5, 8), nullptr, 16);
}

// Upper case with leading zeros, the form in which the server writes session ids and SSRCs.
std::string hex8(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof(buf), "%08X", v);
    return buf;
}

// One frame of three NAL units, which makes three RTP packets. The tests below rely on that count
// and on the base64 text of its parameter sets, so a change here must be carried over to them.
const uint8_t kFrame[] = {0,    0,    0, 1, 0x67, 0x42, 0x00, 0x1F, 0,    0,    0,    1,    0x68, 0xCE,
                          0x3C, 0x80, 0, 0, 1,    0x65, 0x88, 0x84, 0x21, 0x43, 0x10, 0x20, 0x30};

TEST_F(RtspServerTest, OptionsAnswersInOrderAndLeavesTheClientUnbound) {
    int fd = connect_client();
    Response r = request(fd, "OPTIONS", url_);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.order, (std::vector<std::string>{"CSeq", "Date", "Public", "Server"}));
    EXPECT_EQ(r.headers["Public"], "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN");
    EXPECT_EQ(r.headers["Server"], "rtsp_server");
    // OPTIONS does not tie the connection to a session, even though its URL names one.
    EXPECT_EQ(srv_->client_list->session, nullptr);
}

TEST_F(RtspServerTest, DescribeGivesControlsAndParameterSetsOnceSeen) {
    int fd = connect_client();
    std::string host = "rtsp://127.0.0.1:" + std::to_string(port_);
    Response r = request(fd, "DESCRIBE", url_, "Accept: application/sdp\r\n");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["Content-Type"], "application/sdp");
    EXPECT_NE(r.body.find("a=control:" + url_ + "\r\n"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("a=control:" + url_ + "/track1\r\n"), std::string::npos);
    // The line end right after the mode shows that no parameter sets are announced yet.
    EXPECT_NE(r.body.find("a=fmtp:96 packetization-mode=1\r\n"), std::string::npos);
    // No client is playing, yet the frame is accepted and its parameter sets are remembered for
    // the next DESCRIBE.
    ASSERT_EQ(rtsp_tx_video(session_, kFrame, sizeof(kFrame), 1000), (int)sizeof(kFrame));
    r = request(fd, "DESCRIBE", url_, "Accept: application/sdp\r\n");
    EXPECT_NE(r.body.find("sprop-parameter-sets=Z0IAHw==,aM48gA=="), std::string::npos) << r.body;
    EXPECT_EQ(request(fd, "DESCRIBE", url_, "Accept: text/plain\r\n").status, 406);
}

TEST_F(RtspServerTest, RequestErrors) {
    int fd = connect_client();
    // "/usb/01" begins with the text "/usb/0" but is another path, so it must not find that
    // session. This has to come first, while the connection is still unbound.
    EXPECT_EQ(request(fd, "DESCRIBE", "rtsp://127.0.0.1/usb/01").status, 454);
    EXPECT_EQ(request(fd, "PLAY", url_).status, 455);
    EXPECT_EQ(request(fd, "PAUSE", url_).status, 455);
    EXPECT_EQ(request(fd, "GET_PARAMETER", url_).status, 501);
    EXPECT_EQ(request(fd, "DESCRIBE", "rtsp://127.0.0.1/other").status, 451);  // bound to /usb/0 now
    // Four ways to get 461: no Transport at all, TCP without channels, UDP without client ports,
    // and a track the session does not have, since only video was set.
    EXPECT_EQ(request(fd, "SETUP", url_ + "/track1").status, 461);
    EXPECT_EQ(request(fd, "SETUP", url_ + "/track1", "Transport: RTP/AVP/TCP;unicast\r\n").status, 461);
    EXPECT_EQ(request(fd, "SETUP", url_ + "/track1", "Transport: RTP/AVP;unicast\r\n").status, 461);
    EXPECT_EQ(request(fd, "SETUP", url_ + "/track2", "Transport: RTP/AVP;client_port=5000-5001\r\n").status,
              461);
    // Written by hand because request() puts a CSeq into everything it sends.
    std::string no_cseq = "OPTIONS " + url_ + " RTSP/1.0\r\n\r\n";
    send(fd, no_cseq.data(), no_cseq.size(), 0);
    std::string buf;
    read_until(fd, buf, [](std::string& b) { return b.find("\r\n\r\n") != std::string::npos; });
    EXPECT_EQ(buf.rfind("RTSP/1.0 400 Bad Request\r\n", 0), 0u) << buf;
    // With no CSeq in the request there is no number to echo, so the response leaves the header
    // out.
    EXPECT_EQ(buf.find("CSeq"), std::string::npos);
}

TEST_F(RtspServerTest, SetupRefusesClientPortsNoSendCanReach) {
    int fd = connect_client();
    struct Case {
        // The second port must fit into 16 bits as well, so 65535-65536 fails on its upper half
        // and 65534-65535 is the highest pair that works. The good pair comes last, because the
        // check after each SETUP expects no RTP connection until one has succeeded.
        const char* ports;
        int status;
    } cases[] = {{"0-1", 461}, {"65535-65536", 461}, {"70000-70001", 461}, {"65534-65535", 200}};
    for (const Case& c : cases) {
        Response r = request(fd, "SETUP", url_ + "/track1",
                             std::string("Transport: RTP/AVP;unicast;client_port=") + c.ports + "\r\n");
        EXPECT_EQ(r.status, c.status) << c.ports;
        EXPECT_EQ(srv_->client_list->vrtp != nullptr, c.status == 200) << c.ports;
    }
    // Index 0 is the peer's RTP port and index 1 its RTCP port, both in host byte order.
    EXPECT_EQ(srv_->client_list->vrtp->udp_peerport[0], 65534);
    EXPECT_EQ(srv_->client_list->vrtp->udp_peerport[1], 65535);
}

TEST_F(RtspServerTest, UdpSetupPlayAndSessionRules) {
    int fd = connect_client();
    Response r =
        request(fd, "SETUP", url_ + "/track1", "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n");
    ASSERT_EQ(r.status, 200);
    const std::string session = r.headers["Session"];
    ASSERT_EQ(session.size(), 8u);
    uint32_t ssrc = ssrc_of(r);
    const std::string& t = r.headers["Transport"];
    EXPECT_EQ(t.rfind("RTP/AVP;ssrc=" + hex8(ssrc) + ";unicast;client_port=5000-5001;server_port=", 0), 0u)
        << t;
    int server_port = std::stoi(t.substr(t.find("server_port=") + 12));
    // The server's RTP port is expected to be even and from 49152 upwards.
    EXPECT_GE(server_port, 49152);
    EXPECT_EQ(server_port % 2, 0);

    int fd2 = connect_client();
    Response r2 =
        request(fd2, "SETUP", url_ + "/track1", "Transport: RTP/AVP;unicast;client_port=5002-5003\r\n");
    ASSERT_EQ(r2.status, 200);
    // Session ids and SSRCs are both counted up, so the second client gets the next value of each.
    EXPECT_EQ(r2.headers["Session"], hex8((uint32_t)std::stoul(session, nullptr, 16) + 1));
    EXPECT_EQ(ssrc_of(r2), ssrc + 1);
    int server_port2 =
        std::stoi(r2.headers["Transport"].substr(r2.headers["Transport"].find("server_port=") + 12));
    // A pair of its own; lower ports may have come free meanwhile, since other programs share them.
    EXPECT_NE(server_port2, server_port);
    EXPECT_GE(server_port2, 49152);
    EXPECT_EQ(server_port2 % 2, 0);

    // PLAY needs the session id of its own connection: none at all and the valid id of the other
    // client are both refused with 454.
    EXPECT_EQ(request(fd, "PLAY", url_).status, 454);
    EXPECT_EQ(request(fd, "PLAY", url_, "Session: " + r2.headers["Session"] + "\r\n").status, 454);
    EXPECT_EQ(request(fd, "PLAY", url_, "Session: " + session + "\r\n").status, 200);
    // The list starts with the client that connected first, so this looks at fd although fd2
    // joined later.
    EXPECT_EQ(srv_->client_list->state, RTSP_CC_STATE_PLAYING);
    EXPECT_EQ(request(fd, "PAUSE", url_, "Session: " + session + "\r\n").status, 200);
    EXPECT_EQ(srv_->client_list->state, RTSP_CC_STATE_READY);
    EXPECT_EQ(request(fd, "TEARDOWN", url_, "Session: " + session + "\r\n").status, 200);
    EXPECT_EQ(srv_->client_list->state, RTSP_CC_STATE_INIT);
    // TEARDOWN ends the session but not the connection, which still answers.
    EXPECT_EQ(request(fd, "OPTIONS", url_).status, 200);
}

TEST_F(RtspServerTest, TcpSetupOpensNoUdpSocketAndTeardownOfOneTrack) {
    int fd = connect_client();
    Response r = setup_tcp(fd);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["Transport"], "RTP/AVP/TCP;ssrc=" + hex8(ssrc_of(r)) + ";interleaved=0-1");
    rtp_connection* rtp = srv_->client_list->vrtp;
    ASSERT_NE(rtp, nullptr);
    // Interleaved media uses the RTSP connection, so the UDP descriptors stay at -1.
    EXPECT_EQ(rtp->udp_sockfd[0], -1);
    // The URL names one track and not the session. As it was the only one set up, the client falls
    // back to the INIT state.
    EXPECT_EQ(request(fd, "TEARDOWN", url_ + "/track1", "Session: " + r.headers["Session"] + "\r\n").status,
              200);
    EXPECT_EQ(srv_->client_list->vrtp, nullptr);
    EXPECT_EQ(srv_->client_list->state, RTSP_CC_STATE_INIT);
    EXPECT_EQ(clients(), 1);  // the connection stays
}

TEST_F(RtspServerTest, InterleavedMediaAndSenderReports) {
    int fd = connect_client();
    Response r = setup_tcp(fd);
    ASSERT_EQ(r.status, 200);
    uint32_t ssrc = ssrc_of(r);
    // Ties media time 10 s to NTP time 3900000000 s, both given in microseconds. The report for
    // the frame at 12 s must therefore say 3900000002.
    rtsp_video_clock_sync(session_, 10000000, 3900000000ULL * 1000000);
    rtsp_tx_video(session_, kFrame, sizeof(kFrame), 11000000);  // before PLAY: not sent
    ASSERT_EQ(request(fd, "PLAY", url_, "Session: " + r.headers["Session"] + "\r\n").status, 200);
    rtsp_tx_video(session_, kFrame, sizeof(kFrame), 12000000);
    rtsp_tx_video(session_, kFrame, sizeof(kFrame), 13000000);  // no second report within 5 s
    std::string buf;
    // The report takes 4 + 28 = 32 bytes. The two frames make six packets of at least 16 bytes,
    // each with a 4-byte header, so the wait is for 32 + 96 + 24 = 152 bytes.
    read_until(fd, buf, [](std::string& b) { return b.size() >= 32 + 3 * 2 * 16 + 6 * 4; });
    std::vector<std::pair<int, std::string>> frames;
    // Walks from header to header by the stated lengths. If media and responses were mixed within
    // a frame, the next step would not land on a '$'.
    for (size_t i = 0; i + 4 <= buf.size();) {
        ASSERT_EQ(buf[i], '$') << "interleaved stream broken at " << i;
        size_t n = ((uint8_t)buf[i + 2] << 8) | (uint8_t)buf[i + 3];
        frames.push_back({buf[i + 1], buf.substr(i + 4, n)});
        i += 4 + n;
    }
    // One report and two frames of three packets each.
    ASSERT_GE(frames.size(), 7u);
    ASSERT_EQ(frames[0].first, 1);  // the report goes out with the first frame
    const std::string& sr = frames[0].second;
    // A sender report without report blocks: 8 bytes of header and SSRC, then 20 bytes of sender
    // data.
    ASSERT_EQ(sr.size(), 28u);
    EXPECT_EQ((uint8_t)sr[1], 200);
    auto be32 = [](const std::string& s, size_t at) {
        return (uint32_t)(((uint8_t)s[at] << 24) | ((uint8_t)s[at + 1] << 16) | ((uint8_t)s[at + 2] << 8) |
                          (uint8_t)s[at + 3]);
    };
    EXPECT_EQ(be32(sr, 4), ssrc);
    EXPECT_EQ(be32(sr, 8), 3900000002u);  // NTP time at start + 2 s
    // The RTP clock for video runs at 90000 per second, so 12 s is 1080000. It must name the same
    // moment as the NTP time above, because players line up streams by this pair.
    EXPECT_EQ(be32(sr, 16), 12u * 90000);
    int reports = 0;
    std::vector<int> markers;
    for (auto& f : frames) {
        if (f.first == 1) {
            reports++;
            continue;
        }
        EXPECT_EQ(be32(f.second, 8), ssrc);  // the client's SSRC
        EXPECT_NE(be32(f.second, 4), 11u * 90000) << "a frame queued before PLAY was sent";
        // Collects the marker bit, the top bit of the second byte, for the packets of the frame at
        // 12 s.
        if (be32(f.second, 4) == 12u * 90000)
            markers.push_back(((uint8_t)f.second[1]) >> 7);
    }
    EXPECT_EQ(reports, 1);
    // Three NAL units of one frame: only the access unit's last packet carries the marker.
    EXPECT_EQ(markers, (std::vector<int>{0, 0, 1}));
}

TEST_F(RtspServerTest, UdpPeerPortFollowsTheClientsAddressOnly) {
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then tells.
    bind(udp, (sockaddr*)&a, sizeof(a));
    fds_.push_back(udp);
    socklen_t alen = sizeof(a);
    getsockname(udp, (sockaddr*)&a, &alen);
    int fd = connect_client();
    // Announces ports 5000-5001 while the test's socket sits on another one, like a client whose
    // ports were changed on the way.
    Response r =
        request(fd, "SETUP", url_ + "/track1", "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n");
    ASSERT_EQ(request(fd, "PLAY", url_, "Session: " + r.headers["Session"] + "\r\n").status, 200);
    rtp_connection* rtp = srv_->client_list->vrtp;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(rtp->udp_localport[0]);
    // One byte from the real socket to the server's RTP port is enough for the server to take over
    // the sender's port. It comes from the same address as the RTSP connection.
    sendto(udp, "x", 1, 0, (sockaddr*)&to, sizeof(to));
    pump();
    EXPECT_EQ(rtp->udp_peerport[0], ntohs(a.sin_port));
    rtsp_tx_video(session_, kFrame, sizeof(kFrame), 1000);
    char pkt[2048];
    pollfd p{udp, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 1000), 0);
    // More than 12 bytes means that something follows the fixed RTP header.
    EXPECT_GT(recv(udp, pkt, sizeof(pkt), 0), 12);
}

TEST_F(RtspServerTest, UdpClientsGetEveryPacketOfAFrameInOrderWithTheirOwnSsrc) {
    // Two clients on sockets of the test; a frame of about 70 packets, more than one batched send.
    int sinks[2];
    uint32_t ssrcs[2];
    for (int c = 0; c < 2; c++) {
        sinks[c] = socket(AF_INET, SOCK_DGRAM, 0);
        // The whole frame is sent before the test reads anything, so the receive buffer has to
        // hold about 100 kB; a smaller one could drop packets and upset the count.
        int big = 1 << 20;
        setsockopt(sinks[c], SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(sinks[c], (sockaddr*)&a, sizeof(a));
        fds_.push_back(sinks[c]);
        socklen_t alen = sizeof(a);
        getsockname(sinks[c], (sockaddr*)&a, &alen);
        int fd = connect_client();
        Response r = request(fd, "SETUP", url_ + "/track1",
                             "Transport: RTP/AVP;unicast;client_port=" + std::to_string(ntohs(a.sin_port)) +
                                 "-" + std::to_string(ntohs(a.sin_port) + 1) + "\r\n");
        ssrcs[c] = ssrc_of(r);
        ASSERT_EQ(request(fd, "PLAY", url_, "Session: " + r.headers["Session"] + "\r\n").status, 200);
    }
    std::vector<uint8_t> frame = {0, 0, 0, 1, 0x65};
    // The 4-byte start code and the NAL header byte are not payload, so 100000 bytes leave 99995
    // to split. 69 packets of 1442 carry 99498 and the last one carries 497, which makes 70.
    frame.resize(100000, 0x5a);
    ASSERT_EQ(rtsp_tx_video(session_, frame.data(), (int)frame.size(), 1000000), (int)frame.size());
    for (int c = 0; c < 2; c++) {
        std::vector<int> seqs, sizes;
        char pkt[2048];
        int n;
        pollfd p{sinks[c], POLLIN, 0};
        // Ends after 200 ms without a packet, so surplus packets would be read and counted too.
        while (poll(&p, 1, 200) > 0 && (n = (int)recv(sinks[c], pkt, sizeof(pkt), 0)) > 12) {
            seqs.push_back((uint8_t)pkt[2] << 8 | (uint8_t)pkt[3]);
            sizes.push_back(n);
            uint32_t ssrc = (uint32_t)(uint8_t)pkt[8] << 24 | (uint32_t)(uint8_t)pkt[9] << 16 |
                            (uint32_t)(uint8_t)pkt[10] << 8 | (uint8_t)pkt[11];
            EXPECT_EQ(ssrc, ssrcs[c]) << "client " << c;
        }
        ASSERT_EQ(seqs.size(), 70u);
        for (size_t i = 1; i < seqs.size(); i++)
            EXPECT_EQ(seqs[i], seqs[0] + (int)i) << "client " << c;
        // The same datagrams as one send each would make: full packets, then the rest.
        EXPECT_EQ(sizes, [] {
            std::vector<int> v(69, RTP_MAX_PKTSIZE);
            // The 14 bytes are the 12-byte RTP header and the two FU-A bytes, so the last datagram
            // has 497 + 14 = 511.
            v.push_back(99995 - 69 * 1442 + 14);
            return v;
        }());
    }
    // Each client counts its own packets, so sharing the frame between two clients must not double
    // the number.
    for (rtsp_client_connection* cc = srv_->client_list; cc; cc = cc->next)
        EXPECT_EQ(cc->vrtp->rtcp_packet_count, 70u);  // 99,995 payload bytes in FU-A packets of 1442
}

// Steps on by one character after a match, so the next search does not find the same place again.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p++)
        n++;
    return n;
}

TEST_F(RtspServerTest, FailingSendsAreLoggedOncePerOutage) {
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp, (sockaddr*)&a, sizeof(a)), 0);
    fds_.push_back(udp);
    socklen_t alen = sizeof(a);
    getsockname(udp, (sockaddr*)&a, &alen);
    uint16_t port = ntohs(a.sin_port);
    int fd = connect_client();
    Response r = request(fd, "SETUP", url_ + "/track1",
                         "Transport: RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" +
                             std::to_string(port + 1) + "\r\n");
    ASSERT_EQ(request(fd, "PLAY", url_, "Session: " + r.headers["Session"] + "\r\n").status, 200);
    rtp_connection* rtp = srv_->client_list->vrtp;
    uint64_t ts = 1000000;
    // Sends frames 33333 microseconds of media time apart and pumps between them. ts runs on
    // across calls, so the 11 frames of this test cover less than 0.4 s.
    auto frames = [&](int count) {
        for (int i = 0; i < count; i++, ts += 33333) {
            rtsp_tx_video(session_, kFrame, sizeof(kFrame), ts);
            pump(20);
        }
    };
    // Port 0 takes no datagram: every send fails until the client's port is back.
    testing::internal::CaptureStdout();
    rtp->udp_peerport[0] = rtp->udp_peerport[1] = 0;
    frames(5);
    rtp->udp_peerport[0] = port;
    rtp->udp_peerport[1] = (uint16_t)(port + 1);
    // One frame that gets through ends the first outage, so that the next failure is logged again.
    frames(1);
    char pkt[2048];
    pollfd p{udp, POLLIN, 0};
    bool delivered = poll(&p, 1, 1000) > 0 && recv(udp, pkt, sizeof(pkt), 0) > 12;
    rtp->udp_peerport[0] = rtp->udp_peerport[1] = 0;
    frames(5);
    // Capturing stops before the checks, as their own messages would otherwise go into the
    // captured text.
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(count_of(log, "rtp over udp send"), 2) << log;  // two outages
    // The first report failed until the port was back; the next is due only 5 s of media later.
    EXPECT_EQ(count_of(log, "rtcp over udp send"), 1) << log;
}

TEST_F(RtspServerTest, AcceptWithoutFileDescriptorsBacksOffAndSparesPlayingClients) {
    int player = connect_client();
    Response r = setup_tcp(player);
    ASSERT_EQ(request(player, "PLAY", url_, "Session: " + r.headers["Session"] + "\r\n").status, 200);
    // Made before the descriptors run out, since a new socket could not be opened afterwards.
    int waiting = socket(AF_INET, SOCK_STREAM, 0);
    fds_.push_back(waiting);

    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    testing::internal::CaptureStdout();
    rlimit low = old;
    // A low limit lets the loop below use up the descriptors with few calls. Capturing starts
    // before this, because it needs descriptors of its own.
    low.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &low);
    std::vector<int> fillers;
    // Duplicates a descriptor until that fails, after which the server's accept has none left
    // either.
    for (int f; (f = dup(0)) >= 0;)
        fillers.push_back(f);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(waiting, (sockaddr*)&a, sizeof(a)), 0);  // completes in the listen backlog
    auto drain = [&](std::string& into) {                      // pumps and takes what reached the player
        // Does not block, so the 20 rounds run at once, and reading on keeps the player's
        // connection from filling up.
        for (int i = 0; i < 20; i++) {
            rtsp_do_event(srv_);
            char tmp[65536];
            ssize_t n = recv(player, tmp, sizeof(tmp), MSG_DONTWAIT);
            if (n > 0)
                into.append(tmp, (size_t)n);
        }
    };
    std::string media;
    uint64_t ts = 1000000;
    for (int i = 0; i < 10; i++, ts += 33333) {
        rtsp_tx_video(session_, kFrame, sizeof(kFrame), ts);
        drain(media);
    }
    // Descriptors must be free again before the captured output is read, which opens a file. No
    // event call runs between here and clients(), so that count still shows the time of the
    // shortage.
    for (int f : fillers)
        close(f);
    setrlimit(RLIMIT_NOFILE, &old);
    int before = clients();
    std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(before, 1);
    // Ten frames with 20 rounds each make 200 event calls with a client waiting, yet one log line
    // is expected. Without the pause, failed accepts would repeat round after round.
    EXPECT_EQ(count_of(log, "accept failed"), 1) << log.substr(0, 2000);
    // The length 2 keeps the NUL, so this looks for frame starts on channel 0. Ten frames of three
    // packets make 30.
    EXPECT_GE(count_of(media, std::string("$\0", 2)), 30);  // every frame's three packets
    // Once descriptors are free again the waiting client is taken, after the pause.
    for (int i = 0; i < 1000 && clients() == 1; i++) {
        // Waits up to 1000 times 10 ms, about ten seconds, for the server's pause to pass.
        drain(media);
        usleep(10000);
    }
    EXPECT_EQ(clients(), 2);
}

TEST_F(RtspServerTest, BadPeersAreClosedWithoutHoldingOthers) {
    int good = connect_client();
    // A URI without a scheme, a line without an end, headers past 1024 bytes (about 56 bytes and
    // 1000 more), a negative body length, and one too large to fit. With each of them the server
    // cannot tell where the next message would start, so it has to close.
    std::vector<std::string> bad = {
        "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n",
        std::string(1100, 'A'),  // no line end, beyond the line limit
        "OPTIONS " + url_ + " RTSP/1.0\r\nCSeq: 1\r\n" + std::string(1000, 'x'),  // never ends its headers
        "OPTIONS " + url_ + " RTSP/1.0\r\nCSeq: 1\r\nContent-Length: -20\r\n\r\n",
        "OPTIONS " + url_ + " RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 5000\r\n\r\n",
    };
    for (const std::string& text : bad) {
        int fd = connect_client();
        send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(closed_by_server(fd)) << text.substr(0, 60);
    }
    EXPECT_EQ(request(good, "OPTIONS", url_).status, 200);
    // Only the good client is left, so the closed ones are out of the server's list as well.
    EXPECT_EQ(clients(), 1);
}

TEST_F(RtspServerTest, ManyRequestsAtOnceAreAllAnsweredOverRounds) {
    int fd = connect_client();
    std::string many;
    int count = 0;
    for (;; count++) {
        std::string one = "OPTIONS " + url_ + " RTSP/1.0\r\nCSeq: " + std::to_string(count) + "\r\n\r\n";
        // Keeps all requests within 1000 bytes. At 58 or 59 bytes each, with a five-digit port, 17
        // of them fit.
        if (many.size() + one.size() > 1000)
            break;
        many += one;
    }
    // Requests must be left over after one event, or the test would not show that the server comes
    // back to input it has already read.
    ASSERT_GT(count, RTSP_MAX_MSGS_PER_EVENT);  // more than one pump takes
    send(fd, many.data(), many.size(), MSG_NOSIGNAL);
    auto answered = [](const std::string& b) {
        int n = 0;
        for (size_t p = 0; (p = b.find("RTSP/1.0 200", p)) != std::string::npos; p++)
            n++;
        return n;
    };
    std::string buf;
    read_until(fd, buf, [&](std::string& b) { return answered(b) >= count; });
    EXPECT_EQ(answered(buf), count);
}

TEST_F(RtspServerTest, PeerThatFloodsAndNeverReadsIsDropped) {
    int good = connect_client();
    // The small receive buffer makes unread responses pile up on the server's side soon.
    int flood = connect_client(4096);
    std::string one = "OPTIONS " + url_ + " RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    bool dropped = false;
    for (int i = 0; i < 200000 && !dropped; i++) {
        // EAGAIN means only that the socket is full for now. Another error means the server has
        // closed the connection, which is what the test waits for.
        if (send(flood, one.data(), one.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN)
            dropped = true;
        rtsp_do_event(srv_);
        // The count falling to 1 leaves just the good client, which may show before a send fails.
        dropped = dropped || clients() == 1;
    }
    EXPECT_TRUE(dropped);
    EXPECT_EQ(request(good, "OPTIONS", url_).status, 200);
}

TEST_F(RtspServerTest, SessionsAndTracks) {
    // Paths where one lies inside the other are refused in both directions, as a request such as
    // /usb/0/x could then belong to two sessions. /usb/01 is fine because it differs within a path
    // element.
    EXPECT_EQ(rtsp_new_session(srv_, "/usb"), nullptr);  // a prefix of /usb/0
    EXPECT_EQ(rtsp_new_session(srv_, "/usb/0/x"), nullptr);
    EXPECT_EQ(rtsp_new_session(srv_, ""), nullptr);
    rtsp_session* other = rtsp_new_session(srv_, "/usb/01");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(rtsp_set_video(other, 7, NULL, 0), -1);
    // A track keeps its first codec; a second call does not replace it.
    EXPECT_EQ(rtsp_set_video(session_, RTSP_CODEC_ID_VIDEO_H265, NULL, 0), -1);  // already H.264
    EXPECT_EQ(rtsp_set_audio(other, RTSP_CODEC_ID_AUDIO_G711A, NULL, 0), 0);
    EXPECT_EQ(rtsp_video_clock_sync(other, 0, 1), -1);  // no video track
    EXPECT_EQ(rtsp_tx_video(other, kFrame, sizeof(kFrame), 0), -1);
    uint8_t pcm[320] = {0};
    // Without a client the data still counts as taken, so a source can run before anyone connects.
    EXPECT_EQ(rtsp_tx_audio(other, pcm, sizeof(pcm), 0), (int)sizeof(pcm));
    // A match must end at the end of the path or at a slash, which lets track URLs through and
    // keeps /usb/01 out.
    EXPECT_TRUE(rtsp_path_match("/usb/0", "/usb/0/track1"));
    EXPECT_FALSE(rtsp_path_match("/usb/0", "/usb/01"));
    rtsp_del_session(other);
}

}  // namespace
