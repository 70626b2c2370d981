#include "channel_core.hpp"

#include <algorithm>

#include "runtime.hpp"

namespace rtc::impl {

constexpr size_t kMaxPending = 1024;

void ChannelCore::setOpenCallback(std::function<void()> cb) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = std::move(cb);
    flush();
}
void ChannelCore::setClosedCallback(std::function<void()> cb) {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = std::move(cb);
    flush();
}
void ChannelCore::setErrorCallback(std::function<void(string)> cb) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::move(cb);
    flush();
}
void ChannelCore::setMessageCallback(std::function<void(message_variant)> cb) {
    std::lock_guard<std::mutex> lock(mutex_);
    message_ = std::move(cb);
    flush();
}

void ChannelCore::resetCallbacks() {
    std::function<void()> open, closed;
    std::function<void(string)> error;
    std::function<void(message_variant)> message;
    std::lock_guard<std::mutex> lock(mutex_);
    // The functions are destroyed after the lock is released: their captures may own this channel.
    open.swap(open_);
    closed.swap(closed_);
    error.swap(error_);
    message.swap(message_);
}

void ChannelCore::triggerOpen() {
    post({Event::Open, {}});
}
void ChannelCore::triggerClosed() {
    post({Event::Closed, {}});
}
void ChannelCore::triggerError(string error) {
    post({Event::Error, std::move(error)});
}
void ChannelCore::triggerMessage(message_variant message) {
    post({Event::Message, std::move(message)});
}

void ChannelCore::post(Event event) {
    postCallback(
        [self = shared_from_this(), event = std::move(event)]() mutable { self->deliver(std::move(event)); });
}

bool ChannelCore::hasCallbackLocked(Event::Kind kind) const {
    switch (kind) {
        case Event::Open:
            return bool(open_);
        case Event::Closed:
            return bool(closed_);
        case Event::Error:
            return bool(error_);
        case Event::Message:
            return bool(message_);
    }
    return false;
}

// Runs on the callback thread: calls the callback, or keeps the event until one is set.
void ChannelCore::deliver(Event event) {
    std::function<void()> call, open;  // the dropped functions die after the lock is released
    std::function<void(string)> error;
    std::function<void(message_variant)> message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!hasCallbackLocked(event.kind)) {
            // Messages nobody reads are kept up to a bound, the oldest dropped first.
            if (event.kind == Event::Message && pending_.size() >= kMaxPending) {
                auto it = std::find_if(pending_.begin(), pending_.end(),
                                       [](const Event& e) { return e.kind == Event::Message; });
                if (it != pending_.end())
                    pending_.erase(it);
            }
            if (event.kind == Event::Closed) {
                // Closed with nobody listening: the other callbacks go now (their captures may own
                // the channel); the close itself waits for a closed callback.
                open.swap(open_);
                error.swap(error_);
                message.swap(message_);
            }
            pending_.push_back(std::move(event));
            return;
        }
        switch (event.kind) {
            case Event::Open:
                call = open_;
                break;
            case Event::Closed:
                call = closed_;
                break;
            case Event::Error:
                call = [cb = error_, text = std::get<string>(std::move(event.payload))] { cb(text); };
                break;
            case Event::Message:
                call = [cb = message_, m = std::move(event.payload)]() mutable { cb(std::move(m)); };
                break;
        }
    }
    call();
    if (event.kind == Event::Closed)
        resetCallbacks();
}

// Called with the lock held after a callback was set: re-posts the events that now have a callback.
void ChannelCore::flush() {
    std::deque<Event> keep;
    for (auto& event : pending_) {
        if (hasCallbackLocked(event.kind)) {
            postCallback(
                [self = shared_from_this(), e = std::move(event)]() mutable { self->deliver(std::move(e)); });
        } else {
            keep.push_back(std::move(event));
        }
    }
    pending_.swap(keep);
}

}  // namespace rtc::impl
