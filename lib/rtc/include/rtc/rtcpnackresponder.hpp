// Keeps the last packets sent and sends them again when the peer's RTCP NACK asks for them.
#pragma once

#include <mutex>

#include "mediahandler.hpp"

namespace rtc {

class RtcpNackResponder final : public MediaHandler {
  public:
    static const size_t DefaultMaxSize = 512;
    explicit RtcpNackResponder(size_t maxSize = DefaultMaxSize);

    void incoming(message_vector& messages, const message_callback& send) override;
    void outgoing(message_vector& messages, const message_callback& send) override;

  private:
    struct Slot {
        uint32_t ssrc = 0;
        uint16_t seq = 0;
        message_ptr packet;  // null while the slot is unused
    };
    std::mutex mutex_;
    std::vector<Slot> ring_;  // slot = sequence number modulo the size
};

}  // namespace rtc
