// The state behind an rtc::Track: its description, handler chain and the transport it sends on.
#pragma once

#include <atomic>
#include <mutex>

#include "channel_core.hpp"
#include "rtc/description.hpp"
#include "rtc/mediahandler.hpp"

namespace rtc::impl {

class DtlsSrtpTransport;

class TrackCore : public std::enable_shared_from_this<TrackCore> {
  public:
    explicit TrackCore(Description::Media description);

    const shared_ptr<ChannelCore> channel = std::make_shared<ChannelCore>();

    Description::Media description() const;
    bool hasSsrc(uint32_t ssrc) const;
    void setMediaHandler(shared_ptr<MediaHandler> handler);
    shared_ptr<MediaHandler> mediaHandler() const;

    bool send(binary packet);  // through the chain, then SRTP
    // The packets pass the chain as one group and leave in one batched send; they are shared.
    bool sendPackets(const message_vector& packets);
    void incoming(binary rtcp);  // RTCP from the peer: the chain, then the track's message callback
    void open(shared_ptr<DtlsSrtpTransport> transport);
    void close();
    bool isOpen() const { return open_; }
    bool isClosed() const { return closed_; }

  private:
    bool transportSend(const message_ptr& packet);
    shared_ptr<DtlsSrtpTransport> transport() const;

    mutable std::mutex mutex_;  // description, handler and transport
    Description::Media description_;
    shared_ptr<MediaHandler> handler_;
    shared_ptr<DtlsSrtpTransport> transport_;
    std::mutex sendMutex_;  // one sender at a time runs the chain
    std::atomic<bool> open_{false}, closed_{false};
};

}  // namespace rtc::impl
