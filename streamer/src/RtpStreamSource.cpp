#include "RtpStreamSource.h"

#include <cerrno>
#include <cstring>

#include "RunFlag.h"
#include "vornapp/Logger.h"
#include "vornapp/Sleep.h"

namespace {

std::string bindAddressFor(const std::string& address) {
    return address.compare(0, 4, "127.") == 0 ? address : "0.0.0.0";
}

}  // namespace

RtpStreamSource::RtpStreamSource(std::string address, uint16_t port, uint32_t clockRate)
    : socket_(std::make_unique<ServerUdp>(port, bindAddressFor(address))),
      clock_(clockRate),
      buffer_(kBufferSize) {}

RtpStreamSource::~RtpStreamSource() {
    socket_->close();
}

void RtpStreamSource::start() {
    if (!socket_->isOpen() && socket_->open(2, 17) != 0)
        vornapp::Logger::log(4, "RTP socket on port %u: %s", static_cast<unsigned>(port()),
                             socket_->lastError().c_str());
    socket_->setRecvTimeout(kRecvTimeoutMs);
    // A new start is a new time line: nothing of the previous run is sent again.
    startUs_ = nowMicroseconds();
    clock_.reset();
    sample_.clear();
    sampleTime_ = 0;
    sampleDuration_ = 0;
    failing_ = false;
    lastPacketUs_ = 0;
}

void RtpStreamSource::stop() {
    socket_->close();
}

void RtpStreamSource::fail(const char* what, long result, bool timedOut) {
    uint64_t now = nowMicroseconds() - startUs_;
    // Time-outs between frames are normal: only a silence of a second is worth a line.
    if (!failing_ && (!timedOut || now - lastPacketUs_ >= kSilenceUs)) {
        vornapp::Logger::log(4, "recv from %s:%u with error: %i (%s)", "0.0.0.0",
                             static_cast<unsigned>(port()), static_cast<int>(result), what);
        failing_ = true;
    }
    sample_.clear();
    sampleDuration_ = now - sampleTime_;
    sampleTime_ = now;
}

void RtpStreamSource::readNextSample() {
    sockaddr_in from{};
    ssize_t n = socket_->recvFrom(buffer_.data(), buffer_.size(), from);
    if (n < 1) {
        bool timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
        fail(timedOut ? "no packet for a second" : "receive failed", static_cast<long>(n), timedOut);
        if (!timedOut)
            vornapp::sleep_ms(10);
        return;
    }
    // At least a fixed RTP header, version 2, before anything is read from it.
    if (n < 12 || (std::to_integer<unsigned>(buffer_[0]) >> 6) != 2) {
        fail("not an RTP packet", static_cast<long>(n), false);
        return;
    }
    failing_ = false;
    lastPacketUs_ = nowMicroseconds() - startUs_;
    const auto* b = reinterpret_cast<const uint8_t*>(buffer_.data());
    uint32_t timestamp = static_cast<uint32_t>(b[4]) << 24 | static_cast<uint32_t>(b[5]) << 16 |
                         static_cast<uint32_t>(b[6]) << 8 | static_cast<uint32_t>(b[7]);
    uint64_t time = clock_.sampleTime(timestamp, nowMicroseconds() - startUs_);
    sampleDuration_ = time - sampleTime_;
    sampleTime_ = time;
    sample_.assign(buffer_.begin(), buffer_.begin() + n);
    sample_[8] = std::byte(kSsrc >> 24);
    sample_[9] = std::byte((kSsrc >> 16) & 0xff);
    sample_[10] = std::byte((kSsrc >> 8) & 0xff);
    sample_[11] = std::byte(kSsrc & 0xff);
}
