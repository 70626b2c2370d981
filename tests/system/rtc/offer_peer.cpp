// Test peer: makes the offer the unit makes (H.264 video forwarded from an RTP source with its SSRC
// rewritten, Opus audio, three unordered unreliable data channels), prints it as one JSON line, reads
// the answer as one JSON line, then reports events as lines "EVENT ..." until stdin closes; "resend"
// on stdin sends its greetings again on every open channel, "stats" reports the NACK counters.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "rtc/rtc.hpp"

namespace {

// Library callbacks and the main thread both print, so the lock keeps every event on a line of its
// own for the reader of stdout.
std::mutex outMutex;
void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(outMutex);
    std::cout << line << std::endl;
}

// One text and one binary message from the unit on a channel.
void greet(rtc::DataChannel& dc, const std::string& name) {
    dc.send("text from unit on " + name);
    std::string b = "binary from unit on " + name;
    dc.send(reinterpret_cast<const std::byte*>(b.data()), b.size());
}

// Binds a receiving socket on loopback. A port that can't be bound ends the whole process with
// status 2.
int udpSocket(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        perror("bind");
        exit(2);
    }
    // The timeout is 200000 microseconds, 0.2 s. Without it recv would block while a source is
    // silent, and the forwarding thread would not notice that running had turned false.
    timeval tv{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Drops every n-th RTP packet after the NACK history has kept it, so that only a NACK brings it back.
class Dropper final : public rtc::MediaHandler {
  public:
    // With every = 3 the packets counted 3, 6, 9 and so on are dropped; 0 turns dropping off.
    explicit Dropper(int every) : every_(every) {}
    void outgoing(rtc::message_vector& messages, const rtc::message_callback&) override {
        rtc::message_vector kept;
        for (auto& m : messages) {
            // RTP and RTCP share the transport, and the second byte tells them apart: RTCP packet
            // types lie in 192 to 223. RTP payload type 96 gives 96, or 224 with the marker bit,
            // so video stays outside that range.
            bool rtcp = m->size() >= 2 && uint8_t((*m)[1]) >= 192 && uint8_t((*m)[1]) <= 223;
            // The order of the tests matters: RTCP does not advance the count, and every_ = 0
            // stops before the modulo would divide by zero.
            if (!rtcp && every_ > 0 && ++count_ % every_ == 0) {
                ++dropped;
                continue;
            }
            kept.push_back(std::move(m));
        }
        messages.swap(kept);
    }
    // Only counts feedback; the messages are left as they are.
    void incoming(rtc::message_vector& messages, const rtc::message_callback&) override {
        for (const auto& ptr : messages) {
            const rtc::binary& m = *ptr;
            // Walk the compound packet: each part's length is in its header.
            for (size_t pos = 0; pos + 4 <= m.size();) {
                uint8_t type = uint8_t(m[pos + 1]);
                // Type 205 is transport-layer feedback, which carries NACKs. The count goes up
                // once per RTCP part, however many lost packets that part lists, and the feedback
                // format is not examined.
                if (type == 205)
                    ++nacks;
                if (type == 206)
                    ++keyframeRequests;
                // The length field holds 32-bit words minus one: a value of 7 means 7 * 4 + 4 = 32
                // bytes. The added 4 also moves the walk forward when the field is zero, so the
                // loop ends.
                pos += (size_t(uint8_t(m[pos + 2])) << 8 | uint8_t(m[pos + 3])) * 4 + 4;
            }
        }
    }
    // Atomic because main reads them for the stats lines while media is still flowing on other
    // threads.
    std::atomic<int> dropped{0}, nacks{0}, keyframeRequests{0};

  private:
    int every_;
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int videoPort = 0, audioPort = 0, drop = 0;
    std::vector<std::string> iceServers;
    bool relay = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return std::string(i + 1 < argc ? argv[++i] : ""); };
        if (a == "--video-port")
            videoPort = std::stoi(next());
        if (a == "--audio-port")
            audioPort = std::stoi(next());
        if (a == "--drop")
            drop = std::stoi(next());
        if (a == "--ice")
            iceServers.push_back(next());
        if (a == "--relay")
            relay = true;
        if (a == "--verbose")
            rtc::InitLogger(rtc::LogLevel::Verbose);
    }

    rtc::Configuration config;
    config.disableAutoNegotiation = true;
    for (const auto& url : iceServers) {
        // "turn:user:password@host:port" carries its credentials in the URL.
        config.iceServers.emplace_back(url);
    }
    if (relay)
        config.iceTransportPolicy = rtc::TransportPolicy::Relay;
    auto pc = std::make_shared<rtc::PeerConnection>(config);
    pc->onStateChange([](rtc::PeerConnection::State s) {
        std::ostringstream out;
        out << "EVENT state " << s;
        say(out.str());
    });
    std::weak_ptr<rtc::PeerConnection> weakPc = pc;
    pc->onGatheringStateChange([weakPc](rtc::PeerConnection::GatheringState s) {
        if (s != rtc::PeerConnection::GatheringState::Complete)
            return;
        if (auto pc = weakPc.lock()) {
            auto d = pc->localDescription();
            say(nlohmann::json{{"type", d->typeString()}, {"sdp", std::string(*d)}}.dump());
        }
    });

    rtc::Description::Video video("video-stream", rtc::Description::Direction::SendOnly);
    video.addVideoCodec(96, "H264", "profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1");
    video.addSSRC(42, "video-stream", "stream0", "video-stream");
    auto videoTrack = pc->addTrack(video);
    auto videoConfig = std::make_shared<rtc::RtpPacketizationConfig>(42, "video-stream", 96, 90000);
    auto videoRoot = std::make_shared<rtc::MediaHandler>();
    auto videoSr = std::make_shared<rtc::RtcpSrReporter>(videoConfig);
    auto dropper = std::make_shared<Dropper>(drop);
    videoRoot->addToChain(videoSr);
    videoRoot->addToChain(std::make_shared<rtc::RtcpNackResponder>(512));
    videoRoot->addToChain(dropper);
    videoTrack->setMediaHandler(videoRoot);
    videoTrack->onOpen([] { say("EVENT open video"); });

    rtc::Description::Audio audio("audio-stream", rtc::Description::Direction::SendOnly);
    audio.addOpusCodec(111, "minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1");
    audio.addSSRC(2, "audio-stream", "stream0", "audio-stream");
    auto audioTrack = pc->addTrack(audio);
    auto audioConfig = std::make_shared<rtc::RtpPacketizationConfig>(2, "audio-stream", 111, 48000);
    auto audioRoot = std::make_shared<rtc::OpusRtpPacketizer>(audioConfig);
    auto audioSr = std::make_shared<rtc::RtcpSrReporter>(audioConfig);
    audioRoot->addToChain(audioSr);
    audioRoot->addToChain(std::make_shared<rtc::RtcpNackResponder>());
    audioTrack->setMediaHandler(audioRoot);
    audioTrack->onOpen([] { say("EVENT open audio"); });

    std::vector<std::shared_ptr<rtc::DataChannel>> channels;
    for (const char* label : {"joystick", "telemetry", "bitrate"}) {
        rtc::DataChannelInit init;
        init.reliability.unordered = true;
        init.reliability.maxRetransmits = 0;
        auto dc = pc->createDataChannel(label, init);
        std::string name = label;
        std::weak_ptr<rtc::DataChannel> weak = dc;
        dc->onOpen([name, weak] {
            say("EVENT open " + name);
            if (auto dc = weak.lock())
                greet(*dc, name);
        });
        dc->onMessage(
            [name](rtc::binary b) {
                say("EVENT binary " + name + " " +
                    std::string(reinterpret_cast<const char*>(b.data()), b.size()));
            },
            [name](std::string s) { say("EVENT text " + name + " " + s); });
        channels.push_back(dc);
    }

    pc->setLocalDescription();

    // Each source forwards RTP from its UDP port: video as it comes with the SSRC rewritten, audio as
    // payloads through the packetizer, as the unit's Opus files are. Timestamps feed the reports.
    std::atomic<bool> running{true};
    auto forward = [&running](int port, std::shared_ptr<rtc::Track> track,
                              std::shared_ptr<rtc::RtpPacketizationConfig> config,
                              std::shared_ptr<rtc::RtcpSrReporter> reporter, bool packetize) {
        if (!port)
            return;
        int fd = udpSocket(port);
        std::vector<std::byte> buffer(2048);
        while (running) {
            ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n < 12 || !track->isOpen())
                continue;
            auto* header = reinterpret_cast<rtc::RtpHeader*>(buffer.data());
            header->setSsrc(config->ssrc);
            config->timestamp =
                packetize ? config->startTimestamp + header->timestamp() : header->timestamp();
            if (config->timestampToSeconds(config->timestamp - reporter->lastReportedTimestamp()) > 1.0)
                reporter->setNeedsToReport();
            auto begin = buffer.begin() + (packetize ? ptrdiff_t(header->getSize()) : 0);
            track->send(rtc::binary(begin, buffer.begin() + n));
        }
        close(fd);
    };
    std::thread videoThread(forward, videoPort, videoTrack, videoConfig, videoSr, false);
    std::thread audioThread(forward, audioPort, audioTrack, audioConfig, audioSr, true);

    std::string line;
    if (std::getline(std::cin, line)) {
        try {
            auto answer = nlohmann::json::parse(line);
            pc->setRemoteDescription(
                rtc::Description(answer["sdp"].get<std::string>(), answer["type"].get<std::string>()));
            say("EVENT answer applied");
        } catch (const std::exception& e) {
            say(std::string("EVENT answer failed ") + e.what());
        }
    }
    while (std::getline(std::cin, line)) {
        if (line == "resend") {
            // The channels are unreliable: the viewer asks again for what it has not seen.
            for (const auto& dc : channels) {
                if (dc->isOpen())
                    greet(*dc, dc->label());
            }
        } else if (line == "stats") {
            say("EVENT stats dropped " + std::to_string(dropper->dropped) + " nacks " +
                std::to_string(dropper->nacks) + " keyframe-requests " +
                std::to_string(dropper->keyframeRequests));
        }
    }
    say("EVENT stats dropped " + std::to_string(dropper->dropped) + " nacks " +
        std::to_string(dropper->nacks) + " keyframe-requests " + std::to_string(dropper->keyframeRequests));
    running = false;
    videoThread.join();
    audioThread.join();
    channels.clear();
    pc.reset();
    say("EVENT done");
    return 0;
}
