#include "rtc/track.hpp"

#include <stdexcept>

#include "dtls_srtp_transport.hpp"
#include "rtcp.hpp"
#include "track_core.hpp"

namespace rtc {
namespace impl {

TrackCore::TrackCore(Description::Media description) : description_(std::move(description)) {}

Description::Media TrackCore::description() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return description_;
}

bool TrackCore::hasSsrc(uint32_t ssrc) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto s : description_.getSSRCs()) {
        if (s == ssrc)
            return true;
    }
    return false;
}

void TrackCore::setMediaHandler(shared_ptr<MediaHandler> handler) {
    if (handler)
        handler->media(description());
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

shared_ptr<MediaHandler> TrackCore::mediaHandler() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handler_;
}

bool TrackCore::transportSend(const binary& packet) {
    shared_ptr<DtlsSrtpTransport> transport;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        transport = transport_;
    }
    return transport && transport->sendMedia(packet.data(), packet.size());
}

bool TrackCore::send(binary packet) {
    if (closed_)
        throw std::runtime_error("Track is closed");
    if (!open_)
        return false;
    std::lock_guard<std::mutex> lock(sendMutex_);
    message_vector messages;
    messages.push_back(std::move(packet));
    auto direct = [this](binary p) { transportSend(p); };
    if (auto handler = mediaHandler())
        handler->outgoingChain(messages, direct);
    bool ok = !messages.empty();
    for (const auto& m : messages)
        ok = transportSend(m) && ok;
    return ok;
}

void TrackCore::incoming(binary rtcp) {
    message_vector messages;
    messages.push_back(std::move(rtcp));
    if (auto handler = mediaHandler()) {
        handler->incomingChain(messages, [this](binary p) { transportSend(p); });
    }
    for (auto& m : messages)
        channel->triggerMessage(std::move(m));
}

void TrackCore::open(shared_ptr<DtlsSrtpTransport> transport) {
    if (closed_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        transport_ = std::move(transport);
    }
    if (!open_.exchange(true))
        channel->triggerOpen();
}

void TrackCore::close() {
    if (closed_.exchange(true))
        return;
    open_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        transport_.reset();
    }
    channel->triggerClosed();
}

}  // namespace impl

Track::Track(shared_ptr<impl::TrackCore> core) : Channel(core->channel), track_(std::move(core)) {}
Track::~Track() = default;

string Track::mid() const {
    return track_->description().mid();
}
Description::Direction Track::direction() const {
    return track_->description().direction();
}
Description::Media Track::description() const {
    return track_->description();
}
void Track::close() {
    track_->close();
}
bool Track::send(message_variant data) {
    if (auto* text = std::get_if<string>(&data)) {
        auto* p = reinterpret_cast<const byte*>(text->data());
        return track_->send(binary(p, p + text->size()));
    }
    return track_->send(std::get<binary>(std::move(data)));
}
bool Track::send(const byte* data, size_t size) {
    return track_->send(binary(data, data + size));
}
bool Track::isOpen() const {
    return track_->isOpen();
}
bool Track::isClosed() const {
    return track_->isClosed();
}
void Track::setMediaHandler(shared_ptr<MediaHandler> handler) {
    track_->setMediaHandler(std::move(handler));
}
shared_ptr<MediaHandler> Track::getMediaHandler() {
    return track_->mediaHandler();
}

}  // namespace rtc
