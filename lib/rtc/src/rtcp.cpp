/*
 * Writes sender reports and reads the peer's RTCP feedback. The load and store helpers convert
 * big-endian fields, makeSenderReport() builds a compound packet, and parseRtcp() walks through
 * one and collects the SSRCs and lost sequence numbers it names.
 */
#include "rtcp.hpp"

#include <chrono>

namespace rtc::impl {

// Works byte by byte, so the pointer needs no alignment and the host's byte order does not matter:
// 0x12, 0x34 gives 0x1234.
uint16_t load16(const byte* p) {
    return uint16_t(uint16_t(p[0]) << 8 | uint16_t(p[1]));
}
uint32_t load32(const byte* p) {
    return uint32_t(load16(p)) << 16 | load16(p + 2);
}
void store16(byte* p, uint16_t v) {
    p[0] = byte(v >> 8);
    p[1] = byte(v & 0xFF);
}
void store32(byte* p, uint32_t v) {
    store16(p, uint16_t(v >> 16));
    store16(p + 2, uint16_t(v & 0xFFFF));
}

uint64_t ntpNow() {
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    uint64_t seconds = uint64_t(us / 1000000) + 2208988800ULL;  // 1900 to 1970
    // Scales microseconds to units of 1/2^32 second: 500000 gives 0x80000000. The shifted value
    // stays below 2^52, so 64 bits suffice.
    uint64_t fraction = (uint64_t(us % 1000000) << 32) / 1000000;
    return seconds << 32 | fraction;
}

binary makeSenderReport(uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp, uint32_t packets, uint32_t octets,
                        const std::string& cname) {
    // The length field of the item has one byte, so longer names are cut.
    size_t nameLength = std::min<size_t>(cname.size(), 255);
    size_t sdesChunk = 4 + 2 + nameLength + 1;  // SSRC, item header, text, end item
    // Rounds up to whole 32-bit words: a name of 6 bytes needs 13, which becomes 16. The end item
    // and the padding are the zeros the buffer starts with.
    sdesChunk = (sdesChunk + 3) & ~size_t(3);
    binary out(28 + 4 + sdesChunk, byte(0));
    byte* p = out.data();
    p[0] = byte(0x80);
    p[1] = byte(200);
    store16(p + 2, 6);
    store32(p + 4, ssrc);
    store32(p + 8, uint32_t(ntp >> 32));
    store32(p + 12, uint32_t(ntp));
    store32(p + 16, rtpTimestamp);
    store32(p + 20, packets);
    store32(p + 24, octets);
    p += 28;
    p[0] = byte(0x81);
    p[1] = byte(202);
    // RTCP counts length in words minus one: with a chunk of 16 bytes this is 20 / 4 - 1 = 4.
    store16(p + 2, uint16_t((4 + sdesChunk) / 4 - 1));
    store32(p + 4, ssrc);
    p[8] = byte(1);  // CNAME
    p[9] = byte(nameLength);
    for (size_t i = 0; i < nameLength; ++i)
        p[10 + i] = byte(cname[i]);
    return out;
}

RtcpFeedback parseRtcp(const byte* data, size_t size) {
    RtcpFeedback out;
    size_t pos = 0;
    while (pos + 4 <= size) {
        const byte* p = data + pos;
        if ((uint8_t(p[0]) >> 6) != 2) {
            out.malformed = true;
            break;
        }
        uint8_t count = uint8_t(p[0]) & 0x1F;
        uint8_t type = uint8_t(p[1]);
        // Undoes the words-minus-one rule: a field of 6 means 28 bytes. The result is at least 4,
        // so the loop always advances.
        size_t length = (size_t(load16(p + 2)) + 1) * 4;
        if (pos + length > size) {
            out.malformed = true;
            break;
        }
        if ((type == 200 || type == 201) && length >= 8) {
            size_t blocks = type == 200 ? 28 : 8;
            // count comes from the packet, so the end of each block is checked against length too.
            for (uint8_t i = 0; i < count && blocks + 24 * (i + 1) <= length; ++i) {
                out.reportedSsrcs.push_back(load32(p + blocks + 24 * i));
            }
        } else if (type == 205 && count == 1 && length >= 12) {  // generic NACK
            RtcpFeedback::Nack nack{load32(p + 8), {}};
            for (size_t fci = 12; fci + 4 <= length; fci += 4) {
                // pid names one lost packet and each bit of blp one of the 16 after it: pid 100
                // with blp 0x0005 gives 100, 101 and 103. The cast wraps past 65535 to 0.
                uint16_t pid = load16(p + fci), blp = load16(p + fci + 2);
                nack.seqs.push_back(pid);
                for (int bit = 0; bit < 16; ++bit) {
                    if (blp & (1 << bit))
                        nack.seqs.push_back(uint16_t(pid + bit + 1));
                }
            }
            out.nacks.push_back(std::move(nack));
        } else if (type == 206 && count == 1 && length >= 12) {  // PLI
            out.keyframeRequests.push_back(load32(p + 8));
        } else if (type == 206 && count == 4 && length >= 20) {  // FIR: SSRC in each FCI entry
            for (size_t fci = 12; fci + 8 <= length; fci += 8)
                out.keyframeRequests.push_back(load32(p + fci));
        }
        pos += length;
    }
    return out;
}

// When the packet names several sources, a NACK wins over a key frame request, and that over a
// report.
uint32_t rtcpMediaSsrc(const byte* data, size_t size) {
    auto fb = parseRtcp(data, size);
    if (!fb.nacks.empty())
        return fb.nacks.front().mediaSsrc;
    if (!fb.keyframeRequests.empty())
        return fb.keyframeRequests.front();
    if (!fb.reportedSsrcs.empty())
        return fb.reportedSsrcs.front();
    return 0;
}

}  // namespace rtc::impl
