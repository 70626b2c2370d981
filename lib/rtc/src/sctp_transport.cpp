#include "sctp_transport.hpp"

#include "datachannel_core.hpp"

namespace rtc::impl {

SctpTransport::SctpTransport(bool dtlsClient, uint16_t localPort, uint16_t remotePort, Callbacks callbacks)
    : dtlsClient_(dtlsClient),
      localPort_(localPort),
      remotePort_(remotePort),
      callbacks_(std::move(callbacks)),
      id_(0),
      nextStream_(dtlsClient ? 0 : 1) {}
SctpTransport::~SctpTransport() {
    stop();
}
void SctpTransport::start() {}
void SctpTransport::incoming(const byte*, size_t) {}
void SctpTransport::addChannel(shared_ptr<DataChannelCore>) {}
bool SctpTransport::send(uint16_t, const Reliability&, const message_variant&) {
    return false;
}
void SctpTransport::closeStream(uint16_t) {}
void SctpTransport::stop() {}

}  // namespace rtc::impl
