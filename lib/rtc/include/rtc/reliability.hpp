// Delivery guarantees of a data channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace rtc {

struct Reliability {
    bool unordered = false;
    // At most one of the two limits; neither means fully reliable.
    std::optional<std::chrono::milliseconds> maxPacketLifeTime;
    std::optional<unsigned int> maxRetransmits;
};

struct DataChannelInit {
    Reliability reliability = {};
    bool negotiated = false;
    std::optional<uint16_t> id = std::nullopt;
    std::string protocol = "";
};

}  // namespace rtc
