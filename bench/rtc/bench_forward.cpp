// Forwards one 4 Mbit/s RTP stream (1200-byte packets) to N viewers in this process, through each
// viewer's track: the video handler chain (sender reports, NACK history), SRTP and one UDP datagram
// per packet. Each viewer's DTLS-SRTP session is real, made by a handshake with an in-process peer.
// Prints the CPU time per viewer and per Mbit/s beside that of libsrtp2's protect alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "certificate.hpp"
#include "dtls_srtp_transport.hpp"
#include "rtc/rtc.hpp"
#include "track_core.hpp"

using rtc::binary;
using rtc::impl::DtlsSrtpTransport;

namespace {

constexpr double kMbps = 4.0;
constexpr size_t kPacket = 1200;
constexpr double kSeconds = 10.0;  // of stream forwarded per measurement

double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::vector<binary> makeStream() {
    size_t count = size_t(kMbps * 1e6 / 8 / kPacket * kSeconds);
    std::vector<binary> packets;
    for (size_t i = 0; i < count; ++i) {
        binary p(kPacket, std::byte(i & 0xFF));
        auto* h = reinterpret_cast<rtc::RtpHeader*>(p.data());
        h->preparePacket();
        h->_payloadType = 96;
        h->setSeqNumber(uint16_t(i));
        h->setTimestamp(uint32_t(i / 4 * 3000));
        h->setSsrc(42);
        packets.push_back(std::move(p));
    }
    return packets;
}

// Our side of one viewer: a connected DTLS-SRTP server whose datagrams go out on a UDP socket.
struct Viewer {
    std::shared_ptr<DtlsSrtpTransport> ours, theirs;
    std::shared_ptr<rtc::impl::TrackCore> track;
    std::mutex mutex;
    std::deque<std::pair<int, binary>> wire;
    bool handshaking = true;

    Viewer(int sock, const sockaddr_in& sink) {
        std::string fp = "sha-256 " + rtc::impl::Certificate::selfSigned()->fingerprint();
        for (int side = 0; side < 2; ++side) {
            DtlsSrtpTransport::Callbacks cb;
            cb.sendRaw = [this, side, sock, sink](const std::byte* d, size_t n) {
                if (!handshaking) {
                    return sendto(sock, d, n, 0, reinterpret_cast<const sockaddr*>(&sink), sizeof sink) >= 0;
                }
                std::lock_guard<std::mutex> lock(mutex);
                wire.emplace_back(1 - side, binary(d, d + n));
                return true;
            };
            cb.handshakeDone = [](bool) {};
            cb.rtcp = cb.data = [](const std::byte*, size_t) {};
            (side == 0 ? ours : theirs) = std::make_shared<DtlsSrtpTransport>(side == 0, fp, cb);
        }
        ours->start();
        theirs->start();
        for (int i = 0; i < 5000; ++i) {
            std::pair<int, binary> p;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (wire.empty()) {
                    if (i > 50)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                p = std::move(wire.front());
                wire.pop_front();
            }
            (p.first == 0 ? ours : theirs)->incoming(p.second.data(), p.second.size());
        }
        handshaking = false;
        rtc::Description::Video video("video-stream");
        video.addVideoCodec(96, "H264");
        video.addSSRC(42, "video-stream", "stream0", "video-stream");
        track = std::make_shared<rtc::impl::TrackCore>(video);
        auto config = std::make_shared<rtc::RtpPacketizationConfig>(42, "video-stream", 96, 90000);
        auto root = std::make_shared<rtc::MediaHandler>();
        root->addToChain(std::make_shared<rtc::RtcpSrReporter>(config));
        root->addToChain(std::make_shared<rtc::RtcpNackResponder>(512));
        track->setMediaHandler(root);
        track->open(ours);
    }
    ~Viewer() {
        ours->stop();
        theirs->stop();
    }
};

}  // namespace

int main() {
    rtc::InitLogger(rtc::LogLevel::Warning);
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    int sinkSock = socket(AF_INET, SOCK_DGRAM, 0);  // bound, never read: the kernel drops what overflows
    sockaddr_in sink{};
    sink.sin_family = AF_INET;
    sink.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sinkSock, reinterpret_cast<sockaddr*>(&sink), sizeof sink);
    socklen_t length = sizeof sink;
    getsockname(sinkSock, reinterpret_cast<sockaddr*>(&sink), &length);

    auto stream = makeStream();
    std::printf("stream: %.1f Mbit/s, %zu-byte packets, %.0f s (%zu packets) per run\n", kMbps, kPacket,
                kSeconds, stream.size());

    // The floor: libsrtp2 protecting the same packets, one session, no chain, no socket.
    double floorPerViewer;
    {
        Viewer one(sock, sink);
        double start = cpuSeconds();
        for (const auto& p : stream)
            one.ours->sendMedia(p.data(), p.size());  // protect + send
        double withSend = cpuSeconds() - start;
        srtp_policy_t policy{};
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
        unsigned char key[28] = {1};
        policy.key = key;
        policy.ssrc.type = ssrc_any_outbound;
        policy.window_size = 1024;
        policy.allow_repeat_tx = 1;
        srtp_t session;
        srtp_create(&session, &policy);
        std::vector<std::byte> buffer(kPacket + SRTP_MAX_TRAILER_LEN);
        start = cpuSeconds();
        for (const auto& p : stream) {
            std::memcpy(buffer.data(), p.data(), p.size());
            int len = int(p.size());
            srtp_protect(session, buffer.data(), &len);
        }
        floorPerViewer = cpuSeconds() - start;
        srtp_dealloc(session);
        std::printf(
            "floor: srtp_protect alone %.3f ms CPU per viewer per stream-second (%.3f%% of a core); "
            "protect + datagram %.3f ms\n",
            floorPerViewer / kSeconds * 1e3, floorPerViewer / kSeconds * 100, withSend / kSeconds * 1e3);
    }

    std::printf("%8s %22s %18s %16s %12s\n", "viewers", "CPU ms/stream-second", "per viewer (ms)",
                "per Mbit/s (ms)", "x floor");
    for (int n : {1, 10, 50}) {
        std::vector<std::unique_ptr<Viewer>> viewers;
        for (int i = 0; i < n; ++i)
            viewers.push_back(std::make_unique<Viewer>(sock, sink));
        double start = cpuSeconds();
        for (const auto& p : stream) {
            for (auto& v : viewers)
                v->track->send(p);  // one copy per viewer, as the streamer sends
        }
        double used = cpuSeconds() - start;
        double perViewer = used / kSeconds / n;
        std::printf("%8d %22.3f %18.3f %16.3f %12.1f\n", n, used / kSeconds * 1e3, perViewer * 1e3,
                    perViewer / kMbps * 1e3, perViewer / (floorPerViewer / kSeconds));
    }
    close(sock);
    close(sinkSock);
    return 0;
}
