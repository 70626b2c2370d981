/*
 * Moves a track's packets between its user, an optional handler chain and the DTLS-SRTP transport.
 * Outgoing packets run through the chain and leave as one batch; RTCP from the peer passes the
 * incoming chain and ends in the channel's message callback. open() supplies the transport,
 * close() drops it, and Track forwards to its TrackCore. mutex_ is held briefly to read or swap
 * members, sendMutex_ for a whole send.
 */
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
    // Runs before the lock is taken, because description() locks mutex_ itself and a second lock
    // by the same thread would deadlock.
    if (handler)
        handler->media(description());
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

shared_ptr<MediaHandler> TrackCore::mediaHandler() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handler_;
}

shared_ptr<DtlsSrtpTransport> TrackCore::transport() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transport_;
}

bool TrackCore::transportSend(const message_ptr& packet) {
    // The copied pointer leaves mutex_ free during the send and keeps the transport alive if
    // close() runs meanwhile.
    auto t = transport();
    return t && t->sendMedia(packet->data(), packet->size());
}

bool TrackCore::send(binary packet) {
    return sendPackets(message_vector{make_message(std::move(packet))});
}

bool TrackCore::sendPackets(const message_vector& packets) {
    if (closed_)
        throw std::runtime_error("Track is closed");
    if (!open_)
        return false;
    auto t = transport();
    std::lock_guard<std::mutex> lock(sendMutex_);
    // Scratch of this thread: a copy of the pointers, to which the chain may add (sender reports).
    thread_local message_vector messages;
    thread_local std::vector<Datagram> datagrams;
    messages.assign(packets.begin(), packets.end());
    // Packets a handler emits itself go through transportSend(), which does not take sendMutex_;
    // calling sendPackets() from the chain would deadlock.
    if (auto handler = mediaHandler())
        handler->outgoingChain(messages, [this](message_ptr p) { transportSend(p); });
    // Built after the chain, which may change the list. The entries point into the packets, so
    // messages must hold them until the batch is sent.
    datagrams.clear();
    for (const auto& m : messages)
        datagrams.push_back({m->data(), m->size()});
    size_t sent = t && !datagrams.empty() ? t->sendMediaBatch(datagrams.data(), datagrams.size()) : 0;
    messages.clear();  // the packets are not kept alive by this thread
    // Counts what the chain left: 3 packets plus 1 added report need sent == 4. A chain that
    // removes everything gives false.
    return !datagrams.empty() && sent == datagrams.size();
}

void TrackCore::incoming(binary rtcp) {
    message_vector messages{make_message(std::move(rtcp))};
    if (auto handler = mediaHandler()) {
        handler->incomingChain(messages, [this](message_ptr p) { transportSend(p); });
    }
    for (auto& m : messages)
        channel->triggerMessage(binary(*m));
}

void TrackCore::open(shared_ptr<DtlsSrtpTransport> transport) {
    if (closed_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        transport_ = std::move(transport);
    }
    // The transport is stored before open_ turns true. A repeated open() replaces the transport
    // but raises no second open event.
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

// The base is initialised first, so core->channel is read before core is moved from.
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
bool Track::sendPackets(const message_vector& packets) {
    return track_->sendPackets(packets);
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
