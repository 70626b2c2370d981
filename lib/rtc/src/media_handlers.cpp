// The handler chain and the handlers of the API: packetizer, sender reports, NACK responder.
#include <cstring>
#include <random>

#include "rtc/rtcpnackresponder.hpp"
#include "rtc/rtcpsrreporter.hpp"
#include "rtc/rtppacketizer.hpp"
#include "rtcp.hpp"

namespace rtc {

// Appends at the end of the chain, wherever in it the call is made, whereas setNext() replaces all
// that follows this handler.
void MediaHandler::addToChain(shared_ptr<MediaHandler> handler) {
    last()->setNext(std::move(handler));
}

void MediaHandler::setNext(shared_ptr<MediaHandler> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = std::move(handler);
}

// Returns its own reference, so the chain can be walked and the next handler called without
// holding the lock.
shared_ptr<MediaHandler> MediaHandler::next() {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

shared_ptr<MediaHandler> MediaHandler::last() {
    // The handler must already be owned by a shared_ptr, or this throws. The walk ends at the
    // first handler without a successor, so a chain must not loop.
    auto handler = shared_from_this();
    while (auto n = handler->next())
        handler = n;
    return handler;
}

void MediaHandler::outgoingChain(message_vector& messages, const message_callback& send) {
    // Outgoing messages pass from first to last, and each handler sees what the one before it left
    // in the vector.
    outgoing(messages, send);
    if (auto n = next())
        n->outgoingChain(messages, send);
}

void MediaHandler::incomingChain(message_vector& messages, const message_callback& send) {
    // Incoming messages take the opposite way: the last handler in the chain sees them first.
    if (auto n = next())
        n->incomingChain(messages, send);
    incoming(messages, send);
}

RtpPacketizationConfig::RtpPacketizationConfig(SSRC ssrc, std::string cname, uint8_t payloadType,
                                               uint32_t clockRate, uint8_t videoOrientationId)
    : ssrc(ssrc),
      cname(std::move(cname)),
      payloadType(payloadType),
      clockRate(clockRate),
      videoOrientationId(videoOrientationId) {
    // RTP streams start at random sequence numbers and timestamps. startTimestamp keeps the first
    // value while timestamp moves on.
    std::random_device device;
    sequenceNumber = uint16_t(device());
    timestamp = startTimestamp = uint32_t(device());
}

double RtpPacketizationConfig::getSecondsFromTimestamp(uint32_t timestamp, uint32_t clockRate) {
    return double(timestamp) / double(clockRate);
}
double RtpPacketizationConfig::timestampToSeconds(uint32_t ts) {
    return getSecondsFromTimestamp(ts, clockRate);
}
uint32_t RtpPacketizationConfig::getTimestampFromSeconds(double seconds, uint32_t clockRate) {
    // The step through int64_t makes long times wrap as RTP timestamps do, where a direct
    // conversion of too large a double would be undefined. At 90000 Hz, 50000 seconds are
    // 4500000000 ticks, which wrap to 205032704.
    return uint32_t(int64_t(seconds * double(clockRate)));
}
uint32_t RtpPacketizationConfig::secondsToTimestamp(double seconds) {
    return getTimestampFromSeconds(seconds, clockRate);
}

RtpPacketizer::RtpPacketizer(shared_ptr<RtpPacketizationConfig> config) : rtpConfig(std::move(config)) {}

// Each message is one payload and becomes one packet with a 12-byte header. All packets of a call
// carry the same timestamp, so the caller sets it in the shared configuration before sending each
// frame.
void RtpPacketizer::outgoing(message_vector& messages, const message_callback&) {
    for (auto& payload : messages) {
        binary packet(12 + payload->size());
        auto* header = reinterpret_cast<RtpHeader*>(packet.data());
        header->preparePacket();
        header->_payloadType = 0;
        header->setPayloadType(rtpConfig->payloadType);
        header->setSeqNumber(rtpConfig->sequenceNumber++);
        header->setTimestamp(rtpConfig->timestamp);
        header->setSsrc(rtpConfig->ssrc);
        if (!payload->empty())
            std::memcpy(packet.data() + 12, payload->data(), payload->size());
        // Only the pointer in the vector is replaced. The payload message itself is not changed,
        // so others may still hold it.
        payload = make_message(std::move(packet));
    }
}

RtcpSrReporter::RtcpSrReporter(shared_ptr<RtpPacketizationConfig> config) : rtpConfig(std::move(config)) {
    lastReportedTimestamp_ = rtpConfig->timestamp;
}

// Counts the RTP packets that pass and, on request, appends a sender report behind them. It has to
// come after the packetizer in the chain, since it reads finished RTP headers.
void RtcpSrReporter::outgoing(message_vector& messages, const message_callback&) {
    optional<uint32_t> lastTimestamp;
    for (const auto& m : messages) {
        if (m->size() < 12 || impl::isRtcp(m->data(), m->size()))
            continue;
        auto* header = reinterpret_cast<const RtpHeader*>(m->data());
        ++packetCount_;
        // The minimum keeps the subtraction from wrapping when a header claims more than the
        // packet holds: 1212 bytes with a 12-byte header count 1200, and 20 bytes with a claimed
        // 24 count 0.
        payloadOctets_ += uint32_t(m->size() - std::min(m->size(), header->getSize()));
        lastTimestamp = header->timestamp();
    }
    // The order matters: without an RTP packet in this batch the request is not consumed and waits
    // for the next one.
    if (!lastTimestamp || !needsToReport_.exchange(false))
        return;
    // The report pairs the wall clock with the timestamp of the packet sent just now.
    messages.push_back(make_message(impl::makeSenderReport(rtpConfig->ssrc, impl::ntpNow(), *lastTimestamp,
                                                           packetCount_, payloadOctets_, rtpConfig->cname)));
    lastReportedTimestamp_ = rtpConfig->timestamp;
}

// At least one slot, because the slot index is taken modulo the ring size.
RtcpNackResponder::RtcpNackResponder(size_t maxSize) : ring_(std::max<size_t>(maxSize, 1)) {}

void RtcpNackResponder::outgoing(message_vector& messages, const message_callback&) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& m : messages) {
        if (m->size() < 12 || impl::isRtcp(m->data(), m->size()))
            continue;
        auto* header = reinterpret_cast<const RtpHeader*>(m->data());
        // A packet overwrites the one sent a ring length earlier. With 512 slots, sequence numbers
        // 1000 and 1512 both use slot 488.
        auto& slot = ring_[header->seqNumber() % ring_.size()];
        slot.ssrc = header->ssrc();
        slot.seq = header->seqNumber();
        slot.packet = m;  // shared with the sender and the other viewers, not copied
    }
}

void RtcpNackResponder::incoming(message_vector& messages, const message_callback& send) {
    for (const auto& m : messages) {
        if (!impl::isRtcp(m->data(), m->size()))
            continue;
        for (const auto& nack : impl::parseRtcp(m->data(), m->size()).nacks) {
            for (uint16_t seq : nack.seqs) {
                message_ptr packet;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    const auto& slot = ring_[seq % ring_.size()];
                    // The slot may hold a newer packet or another stream's, so both numbers must
                    // match. A packet no longer kept is passed over without an answer.
                    if (!slot.packet || slot.seq != seq || slot.ssrc != nack.mediaSsrc)
                        continue;
                    packet = slot.packet;
                }
                // Sent after the lock is released, so a slow send does not hold up outgoing(). The
                // reference taken above keeps the packet alive even if its slot is overwritten
                // meanwhile.
                send(std::move(packet));
            }
        }
    }
}

}  // namespace rtc
