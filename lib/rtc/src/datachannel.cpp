/*
 * Runs a data channel from creation to close and forwards the public DataChannel calls to its
 * shared DataChannelCore. The core goes from waiting to open to closed through two atomic flags.
 * The mutex guards only the stream id and the weak link to the SCTP association, which send() and
 * close() copy before calling out.
 */
#include "rtc/datachannel.hpp"

#include "datachannel_core.hpp"
#include "sctp_transport.hpp"

namespace rtc {
namespace impl {

DataChannelCore::DataChannelCore(string label, DataChannelInit init)
    : label(std::move(label)),
      protocol(std::move(init.protocol)),
      reliability(init.reliability),
      negotiated(init.negotiated),
      stream_(init.id) {}

optional<uint16_t> DataChannelCore::stream() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_;
}

void DataChannelCore::assignStream(uint16_t stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    stream_ = stream;
}

void DataChannelCore::attach(shared_ptr<SctpTransport> sctp) {
    std::lock_guard<std::mutex> lock(mutex_);
    sctp_ = std::move(sctp);
}

bool DataChannelCore::send(message_variant message) {
    if (!open_ || closed_)
        return false;
    // Copied under the lock and used outside it, so that a call into the association never runs
    // with mutex_ held.
    shared_ptr<SctpTransport> sctp;
    optional<uint16_t> stream;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sctp = sctp_.lock();
        stream = stream_;
    }
    return sctp && stream && sctp->send(*stream, reliability, message);
}

void DataChannelCore::opened() {
    if (!closed_ && !open_.exchange(true))
        channel->triggerOpen();
}

void DataChannelCore::closedByPeer() {
    // The peer's close and our own both end here; the exchange lets just the first one trigger the
    // closed event.
    if (closed_.exchange(true))
        return;
    open_ = false;
    channel->triggerClosed();
}

void DataChannelCore::close() {
    if (closed_)
        return;
    shared_ptr<SctpTransport> sctp;
    optional<uint16_t> stream;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sctp = sctp_.lock();
        stream = stream_;
    }
    // Has to come before closedByPeer(), which clears open_ and would make this test fail.
    if (sctp && stream && open_)
        sctp->closeStream(*stream);
    closedByPeer();
}

}  // namespace impl

// The Channel base is built first, so core is read before the move empties it.
DataChannel::DataChannel(shared_ptr<impl::DataChannelCore> core)
    : Channel(core->channel), channel_(std::move(core)) {}
DataChannel::~DataChannel() = default;

uint16_t DataChannel::stream() const {
    // 65535 means that no stream is assigned yet.
    return channel_->stream().value_or(65535);
}
string DataChannel::label() const {
    return channel_->label;
}
string DataChannel::protocol() const {
    return channel_->protocol;
}
Reliability DataChannel::reliability() const {
    return channel_->reliability;
}
void DataChannel::close() {
    channel_->close();
}
bool DataChannel::send(message_variant data) {
    return channel_->send(std::move(data));
}
bool DataChannel::send(const byte* data, size_t size) {
    return send(binary(data, data + size));
}
bool DataChannel::isOpen() const {
    return channel_->isOpen();
}
bool DataChannel::isClosed() const {
    return channel_->isClosed();
}

}  // namespace rtc
