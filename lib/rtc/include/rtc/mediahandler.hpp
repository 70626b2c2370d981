// A chain of handlers through which a track's packets pass: outgoing from the root to the last,
// incoming (RTCP from the peer) from the last back to the root.
#pragma once

#include "common.hpp"
#include "description.hpp"

namespace rtc {

// Packets are shared and never changed once they enter a chain: one forwarded packet reaches every
// viewer and each viewer's NACK history without a copy. A handler that changes a packet makes a
// new one in its place.
using message_ptr = shared_ptr<const binary>;
using message_vector = std::vector<message_ptr>;
// Sends one packet straight to the transport, past the rest of the chain.
using message_callback = std::function<void(message_ptr)>;

inline message_ptr make_message(binary data) {
    return std::make_shared<const binary>(std::move(data));
}

class MediaHandler : public std::enable_shared_from_this<MediaHandler> {
  public:
    MediaHandler() = default;
    virtual ~MediaHandler() = default;

    // The plain handler passes packets through unchanged.
    virtual void media(const Description::Media&) {}
    virtual void incoming(message_vector&, const message_callback&) {}
    virtual void outgoing(message_vector&, const message_callback&) {}

    void addToChain(shared_ptr<MediaHandler> handler);
    void setNext(shared_ptr<MediaHandler> handler);
    shared_ptr<MediaHandler> next();
    shared_ptr<MediaHandler> last();

    void incomingChain(message_vector& messages, const message_callback& send);
    void outgoingChain(message_vector& messages, const message_callback& send);

  private:
    std::mutex mutex_;
    shared_ptr<MediaHandler> next_;
};

}  // namespace rtc
