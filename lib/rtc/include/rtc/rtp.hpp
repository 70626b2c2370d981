// The fixed RTP header, read and written in place on a packet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtc {

using SSRC = uint32_t;

#pragma pack(push, 1)
struct RtpHeader {
    uint8_t _first;
    uint8_t _payloadType;
    uint16_t _seqNumber;
    uint32_t _timestamp;
    SSRC _ssrc;

    uint8_t version() const { return _first >> 6; }
    bool padding() const { return (_first >> 5) & 1; }
    bool extension() const { return (_first >> 4) & 1; }
    uint8_t csrcCount() const { return _first & 0x0F; }
    bool marker() const { return _payloadType & 0x80; }
    uint8_t payloadType() const { return _payloadType & 0x7F; }
    uint16_t seqNumber() const;
    uint32_t timestamp() const;
    SSRC ssrc() const;
    // Fixed header and CSRCs (the extension, if any, is part of the body).
    size_t getSize() const { return 12 + 4 * size_t(csrcCount()); }

    void preparePacket() { _first = 0x80; }
    void setMarker(bool marker) { _payloadType = uint8_t((_payloadType & 0x7F) | (marker ? 0x80 : 0)); }
    void setPayloadType(uint8_t type) { _payloadType = uint8_t((_payloadType & 0x80) | (type & 0x7F)); }
    void setSeqNumber(uint16_t seq);
    void setTimestamp(uint32_t timestamp);
    void setSsrc(SSRC ssrc);
};
#pragma pack(pop)

}  // namespace rtc
