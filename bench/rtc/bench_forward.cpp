// Forwards one 4 Mbit/s RTP stream (1200-byte packets, 30 frames a second) to N viewers in this
// process, through each viewer's track: the video handler chain (sender reports, NACK history),
// SRTP and the datagrams onto a UDP socket. Each viewer's DTLS-SRTP session is real, made by a
// handshake with an in-process peer. Prints the CPU time per viewer beside the floor, libsrtp2's
// protect and one datagram per packet, and the ratio; the frame's packets go to a viewer with one
// sendPackets call and one sendmmsg, as the streamer sends them, and one by one for comparison.
// A thread drains the receiving socket, so every datagram is delivered and wakes its reader, as a
// viewer's would; the figures are the sending thread's CPU time.
//
// usage: rtc_bench_forward                        the table
//        rtc_bench_forward --floor SIZE PROFILE   only the floor per packet (PROFILE aes_gcm or
//                                                 aes_cm_sha1_80), for the streamer's benchmark
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "certificate.hpp"
#include "dtls_srtp_transport.hpp"
#include "rtc/rtc.hpp"
#include "track_core.hpp"

using rtc::binary;
using rtc::impl::Datagram;
using rtc::impl::DtlsSrtpTransport;

namespace {

constexpr double kMbps = 4.0;
constexpr size_t kPacket = 1200;
constexpr double kSeconds = 10.0;  // of stream forwarded per measurement
constexpr int kFps = 30;

double cpuSeconds() {  // of this thread: the receiving thread's work is not the sender's
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The stream's packets grouped by frame.
std::vector<rtc::message_vector> makeStream(size_t size) {
    size_t count = size_t(kMbps * 1e6 / 8 / double(size) * kSeconds);
    size_t perFrame = std::max<size_t>(1, count / size_t(kSeconds * kFps));
    std::vector<rtc::message_vector> frames;
    for (size_t i = 0; i < count; ++i) {
        binary p(size, std::byte(i & 0xFF));
        auto* h = reinterpret_cast<rtc::RtpHeader*>(p.data());
        h->preparePacket();
        h->_payloadType = 96;
        h->setSeqNumber(uint16_t(i));
        h->setTimestamp(uint32_t(i / perFrame * 3000));
        h->setSsrc(42);
        if (i % perFrame == 0)
            frames.emplace_back();
        frames.back().push_back(rtc::make_message(std::move(p)));
    }
    return frames;
}

size_t packetCount(const std::vector<rtc::message_vector>& frames) {
    size_t n = 0;
    for (const auto& f : frames)
        n += f.size();
    return n;
}

size_t sendAll(int sock, const sockaddr_in& sink, const Datagram* d, size_t count) {
    mmsghdr headers[64];
    iovec vectors[64];
    size_t done = 0;
    while (done < count) {
        size_t n = std::min<size_t>(64, count - done);
        for (size_t i = 0; i < n; ++i) {
            vectors[i] = {const_cast<std::byte*>(d[done + i].data), d[done + i].size};
            headers[i] = {};
            headers[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&sink);
            headers[i].msg_hdr.msg_namelen = sizeof sink;
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        int sent = sendmmsg(sock, headers, unsigned(n), 0);
        done += sent > 0 ? size_t(sent) : n;
    }
    return count;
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
            cb.sendRawBatch = [sock, sink](const Datagram* d, size_t n) { return sendAll(sock, sink, d, n); };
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

struct Floor {
    double protectUs, protectSendUs, protectSendBatchUs;  // per packet
};

// libsrtp2 alone on the same packets: protect; protect and one sendto each; protect a frame and
// send it with one sendmmsg.
Floor measureFloor(const std::vector<rtc::message_vector>& frames, bool gcm, int sock,
                   const sockaddr_in& sink) {
    srtp_init();
    srtp_policy_t policy{};
    if (gcm) {
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
    } else {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    }
    unsigned char key[46] = {1};
    policy.key = key;
    policy.ssrc.type = ssrc_any_outbound;
    policy.window_size = 1024;
    policy.allow_repeat_tx = 1;
    std::vector<std::byte> buffer(64 * 2048);
    double packets = double(packetCount(frames));
    Floor floor{};
    for (int mode = 0; mode < 3; ++mode) {
        srtp_t session;  // a new one each time: a sequence number that goes back is refused
        srtp_create(&session, &policy);
        double start = cpuSeconds();
        for (const auto& frame : frames) {
            std::vector<Datagram> out;
            for (size_t i = 0; i < frame.size(); ++i) {
                std::byte* slot = buffer.data() + (mode == 2 ? i % 64 : 0) * 2048;
                std::memcpy(slot, frame[i]->data(), frame[i]->size());
                int len = int(frame[i]->size());
                srtp_protect(session, slot, &len);
                if (mode == 1)
                    sendto(sock, slot, size_t(len), 0, reinterpret_cast<const sockaddr*>(&sink), sizeof sink);
                if (mode == 2)
                    out.push_back({slot, size_t(len)});
            }
            if (mode == 2)
                sendAll(sock, sink, out.data(), out.size());
        }
        double us = (cpuSeconds() - start) / packets * 1e6;
        (mode == 0 ? floor.protectUs : mode == 1 ? floor.protectSendUs : floor.protectSendBatchUs) = us;
        srtp_dealloc(session);
    }
    return floor;
}

}  // namespace

int main(int argc, char** argv) {
    rtc::InitLogger(rtc::LogLevel::Warning);
    const bool floorOnly = argc == 4 && std::strcmp(argv[1], "--floor") == 0;
    const size_t packetSize = floorOnly ? std::strtoul(argv[2], nullptr, 10) : kPacket;
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    int sinkSock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sink{};
    sink.sin_family = AF_INET;
    sink.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sinkSock, reinterpret_cast<sockaddr*>(&sink), sizeof sink);
    socklen_t length = sizeof sink;
    getsockname(sinkSock, reinterpret_cast<sockaddr*>(&sink), &length);
    timeval timeout{0, 100000};
    setsockopt(sinkSock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::atomic<bool> draining{true};
    std::thread drain([&] {
        std::vector<std::byte> buffer(2048 * 64);
        mmsghdr headers[64];
        iovec vectors[64];
        while (draining) {
            for (int i = 0; i < 64; ++i) {
                vectors[i] = {buffer.data() + i * 2048, 2048};
                headers[i] = {};
                headers[i].msg_hdr.msg_iov = &vectors[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            recvmmsg(sinkSock, headers, 64, MSG_WAITFORONE, nullptr);
        }
    });

    auto frames = makeStream(packetSize);
    if (floorOnly) {
        Floor f = measureFloor(frames, std::strcmp(argv[3], "aes_gcm") == 0, sock, sink);
        std::printf("protect_us=%.3f protect_send_us=%.3f protect_sendmmsg_us=%.3f\n", f.protectUs,
                    f.protectSendUs, f.protectSendBatchUs);
        draining = false;
        drain.join();
        return 0;
    }
    const double packets = double(packetCount(frames));
    std::printf("stream: %.1f Mbit/s, %zu-byte packets, %d frames/s, %.0f s (%.0f packets) per run\n", kMbps,
                kPacket, kFps, kSeconds, packets);
    Viewer warm(sock, sink);  // the viewers negotiate AES-GCM
    Floor gcm = measureFloor(frames, true, sock, sink);
    Floor cm = measureFloor(frames, false, sock, sink);
    auto msPerViewerSecond = [&](double us) { return us * packets / kSeconds / 1e3; };
    std::printf(
        "floor, ms CPU per viewer-second: AES-GCM protect %.3f, + datagram %.3f (+ sendmmsg per frame "
        "%.3f); AES-CM/HMAC-SHA1 protect %.3f, + datagram %.3f\n",
        msPerViewerSecond(gcm.protectUs), msPerViewerSecond(gcm.protectSendUs),
        msPerViewerSecond(gcm.protectSendBatchUs), msPerViewerSecond(cm.protectUs),
        msPerViewerSecond(cm.protectSendUs));
    const double floorMs = msPerViewerSecond(gcm.protectSendUs);

    std::printf("%8s %-22s %20s %16s %12s\n", "viewers", "path", "CPU ms/stream-second", "per viewer (ms)",
                "x floor");
    for (int n : {1, 10, 50, 150}) {
        for (int batched = 1; batched >= 0; --batched) {
            // New sessions for each pass: SRTP refuses sequence numbers that go back.
            std::vector<std::unique_ptr<Viewer>> viewers;
            for (int i = 0; i < n; ++i)
                viewers.push_back(std::make_unique<Viewer>(sock, sink));
            double start = cpuSeconds();
            for (const auto& frame : frames) {
                for (auto& v : viewers) {
                    if (batched) {
                        v->track->sendPackets(frame);
                    } else {
                        for (const auto& p : frame)
                            v->track->send(binary(*p));  // one copy and one datagram per packet
                    }
                }
            }
            double used = cpuSeconds() - start;
            double perViewer = used / kSeconds / n * 1e3;
            std::printf("%8d %-22s %20.3f %16.3f %12.2f\n", n,
                        batched ? "frame, sendmmsg" : "packet by packet", used / kSeconds * 1e3, perViewer,
                        perViewer / floorMs);
        }
    }
    draining = false;
    drain.join();
    close(sock);
    close(sinkSock);
    return 0;
}
