// The common face of WebSockets, data channels and tracks: callbacks and sending.
#pragma once

#include "common.hpp"

namespace rtc {

namespace impl {
class ChannelCore;
}

class Channel {
  public:
    virtual ~Channel();

    virtual void close() = 0;
    virtual bool send(message_variant data) = 0;
    virtual bool send(const byte* data, size_t size) = 0;
    virtual bool isOpen() const = 0;
    virtual bool isClosed() const = 0;

    // Callbacks run on a library thread. An event that happened before its callback was set is
    // delivered once the callback is set; messages wait likewise for a message callback.
    void onOpen(std::function<void()> callback);
    void onClosed(std::function<void()> callback);
    void onError(std::function<void(string error)> callback);
    void onMessage(std::function<void(message_variant data)> callback);
    void onMessage(std::function<void(binary data)> binaryCallback,
                   std::function<void(string data)> stringCallback);

    void resetCallbacks();

  protected:
    explicit Channel(shared_ptr<impl::ChannelCore> core);
    shared_ptr<impl::ChannelCore> core_;
};

}  // namespace rtc
