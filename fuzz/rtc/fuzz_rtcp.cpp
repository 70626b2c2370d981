// Decrypted RTCP from a viewer: parsed, and answered by the NACK responder from a filled history.
#include <cstddef>
#include <cstdint>

#include "rtc/rtcpnackresponder.hpp"
#include "rtc/rtp.hpp"
#include "rtcp.hpp"

// Passes each input to the RTCP parsing helpers and then, as one message, to a NACK responder that
// already holds sent packets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* bytes = reinterpret_cast<const std::byte*>(data);
    (void)rtc::impl::parseRtcp(bytes, size);
    (void)rtc::impl::rtcpMediaSsrc(bytes, size);
    // Built on the first input and kept for later ones, so the 64 packets, sequence numbers 0 to
    // 63 with SSRC 42, are stored only once.
    static auto responder = [] {
        auto r = std::make_shared<rtc::RtcpNackResponder>(64);
        rtc::message_vector sent;
        for (uint16_t seq = 0; seq < 64; ++seq) {
            // A 12-byte RTP header and 8 zero payload bytes.
            rtc::binary p(20, std::byte(0));
            auto* h = reinterpret_cast<rtc::RtpHeader*>(p.data());
            h->preparePacket();
            h->setSeqNumber(seq);
            h->setSsrc(42);
            sent.push_back(rtc::make_message(p));
        }
        r->outgoing(sent, [](rtc::message_ptr) {});
        return r;
    }();
    rtc::message_vector in{rtc::make_message(rtc::binary(bytes, bytes + size))};
    responder->incoming(in, [](rtc::message_ptr) {});
    return 0;
}
