// A chain of handlers through which a track's packets pass: outgoing from the root to the last,
// incoming (RTCP from the peer) from the last back to the root.
#pragma once

#include "common.hpp"
#include "description.hpp"

namespace rtc {

using message_vector = std::vector<binary>;
// Sends one packet straight to the transport, past the rest of the chain.
using message_callback = std::function<void(binary)>;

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
