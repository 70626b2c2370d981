// Callback slots of one channel and the events that wait for them.
#pragma once

#include <deque>
#include <mutex>

#include "rtc/common.hpp"

namespace rtc::impl {

class ChannelCore : public std::enable_shared_from_this<ChannelCore> {
  public:
    void setOpenCallback(std::function<void()> cb);
    void setClosedCallback(std::function<void()> cb);
    void setErrorCallback(std::function<void(string)> cb);
    void setMessageCallback(std::function<void(message_variant)> cb);
    void resetCallbacks();

    // Each queues the event for the callback thread; the caller's locks are never held there.
    void triggerOpen();
    void triggerClosed();  // also drops the callbacks after delivering, which breaks reference cycles
    void triggerError(string error);
    void triggerMessage(message_variant message);

  private:
    struct Event {
        enum Kind { Open, Closed, Error, Message } kind;
        message_variant payload;
    };
    void post(Event event);
    void deliver(Event event);
    void flush();
    bool hasCallbackLocked(Event::Kind kind) const;

    std::mutex mutex_;
    std::function<void()> open_, closed_;
    std::function<void(string)> error_;
    std::function<void(message_variant)> message_;
    std::deque<Event> pending_;
};

}  // namespace rtc::impl
