// The state behind an rtc::DataChannel: label, reliability, stream id and its SCTP association.
#pragma once

#include <atomic>
#include <mutex>

#include "channel_core.hpp"
#include "rtc/reliability.hpp"

namespace rtc::impl {

class SctpTransport;

class DataChannelCore : public std::enable_shared_from_this<DataChannelCore> {
  public:
    DataChannelCore(string label, DataChannelInit init);

    const shared_ptr<ChannelCore> channel = std::make_shared<ChannelCore>();
    const string label;
    const string protocol;
    const Reliability reliability;
    const bool negotiated;

    optional<uint16_t> stream() const;
    void assignStream(uint16_t stream);

    bool send(message_variant message);
    void close();
    bool isOpen() const { return open_; }
    bool isClosed() const { return closed_; }

    // From the association: attached before the open request, then open when acknowledged.
    void attach(shared_ptr<SctpTransport> sctp);
    void opened();
    void closedByPeer();

  private:
    mutable std::mutex mutex_;
    optional<uint16_t> stream_;
    weak_ptr<SctpTransport> sctp_;
    std::atomic<bool> open_{false}, closed_{false};
};

}  // namespace rtc::impl
