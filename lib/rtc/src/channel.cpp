/*
 * Passes callback registrations on to the shared ChannelCore, which holds the callbacks and the
 * events waiting for them.
 */
#include "rtc/channel.hpp"

#include "channel_core.hpp"

namespace rtc {

Channel::Channel(shared_ptr<impl::ChannelCore> core) : core_(std::move(core)) {}
Channel::~Channel() = default;

void Channel::onOpen(std::function<void()> callback) {
    core_->setOpenCallback(std::move(callback));
}
void Channel::onClosed(std::function<void()> callback) {
    core_->setClosedCallback(std::move(callback));
}
void Channel::onError(std::function<void(string)> callback) {
    core_->setErrorCallback(std::move(callback));
}
void Channel::onMessage(std::function<void(message_variant)> callback) {
    core_->setMessageCallback(std::move(callback));
}
void Channel::onMessage(std::function<void(binary)> binaryCallback,
                        std::function<void(string)> stringCallback) {
    // Both functions share the core's single message slot, so this replaces a callback set through
    // the other overload. The slot then counts as filled: with only binaryCallback given, a text
    // message is dropped, not kept for later.
    onMessage([b = std::move(binaryCallback), s = std::move(stringCallback)](message_variant data) {
        if (auto* bin = std::get_if<binary>(&data)) {
            if (b)
                b(std::move(*bin));
        } else if (s) {
            s(std::get<string>(std::move(data)));
        }
    });
}
void Channel::resetCallbacks() {
    core_->resetCallbacks();
}

}  // namespace rtc
