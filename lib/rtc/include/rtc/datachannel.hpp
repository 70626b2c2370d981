// A data channel of a peer connection (SCTP stream over DTLS).
#pragma once

#include "channel.hpp"
#include "reliability.hpp"

namespace rtc {

namespace impl {
class DataChannelCore;
}

class DataChannel final : public Channel {
  public:
    explicit DataChannel(shared_ptr<impl::DataChannelCore> core);
    ~DataChannel() override;

    uint16_t stream() const;
    uint16_t id() const { return stream(); }
    string label() const;
    string protocol() const;
    Reliability reliability() const;

    void close() override;
    // False while the channel is not open; a message too large for SCTP throws std::invalid_argument.
    bool send(message_variant data) override;
    bool send(const byte* data, size_t size) override;
    bool isOpen() const override;
    bool isClosed() const override;

  private:
    shared_ptr<impl::DataChannelCore> channel_;
};

}  // namespace rtc
