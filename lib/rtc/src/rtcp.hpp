// RTCP packets the library writes (SR, SDES) and reads (RR, NACK, PLI, FIR).
#pragma once

#include <cstdint>
#include <vector>

#include "rtc/common.hpp"

namespace rtc::impl {

inline bool isRtcp(const byte* data, size_t size) {
    if (size < 2)
        return false;
    auto pt = uint8_t(data[1]);
    return pt >= 192 && pt <= 223;
}

uint16_t load16(const byte* p);
uint32_t load32(const byte* p);
void store16(byte* p, uint16_t v);
void store32(byte* p, uint32_t v);

// Sender report followed by SDES with one CNAME item.
binary makeSenderReport(uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp, uint32_t packets, uint32_t octets,
                        const std::string& cname);
uint64_t ntpNow();

// What a compound RTCP packet from the peer says; malformed parts are skipped.
struct RtcpFeedback {
    struct Nack {
        uint32_t mediaSsrc;
        std::vector<uint16_t> seqs;
    };
    std::vector<Nack> nacks;
    std::vector<uint32_t> keyframeRequests;  // media SSRCs of PLI and FIR
    std::vector<uint32_t> reportedSsrcs;     // sources of receiver report blocks
    bool malformed = false;
};
RtcpFeedback parseRtcp(const byte* data, size_t size);

// The media SSRC an RTCP compound packet is about (for routing to a track), 0 if none.
uint32_t rtcpMediaSsrc(const byte* data, size_t size);

}  // namespace rtc::impl
