// What a track's RTP packets carry: SSRC, payload type, clock and the running numbers.
#pragma once

#include <cstdint>
#include <string>

#include "rtp.hpp"

namespace rtc {

class RtpPacketizationConfig {
  public:
    SSRC ssrc;
    std::string cname;
    uint8_t payloadType;
    uint32_t clockRate;
    uint8_t videoOrientationId;
    // Random at construction; startTimestamp is the first timestamp.
    uint16_t sequenceNumber;
    uint32_t timestamp;
    uint32_t startTimestamp;

    RtpPacketizationConfig(SSRC ssrc, std::string cname, uint8_t payloadType, uint32_t clockRate,
                           uint8_t videoOrientationId = 0);

    static double getSecondsFromTimestamp(uint32_t timestamp, uint32_t clockRate);
    double timestampToSeconds(uint32_t timestamp);
    static uint32_t getTimestampFromSeconds(double seconds, uint32_t clockRate);
    uint32_t secondsToTimestamp(double seconds);
};

}  // namespace rtc
