/*
 * Turns datagrams into samples in two steps: readNextSample() refills the slots with one receive
 * once all of them are taken, then take() checks one slot and makes it the current sample.
 * Time-outs, errors and bad packets end in fail(), which stamps an empty sample with the present
 * time, so the stream's schedule keeps moving. Sample and arrival times count from startUs_, which
 * start() sets anew.
 */
#include "RtpStreamSource.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <shared_mutex>

#include "RunFlag.h"
#include "core/Sleep.h"
#include "vornapp/Logger.h"

namespace {

std::string bindAddressFor(const std::string& address) {
    return address.compare(0, 4, "127.") == 0 ? address : "0.0.0.0";
}

}  // namespace

int RtpStreamSource::Socket::receiveBatch(std::byte* buffers, size_t size, size_t count, int* lengths) {
    std::shared_lock<SocketLock> lock(m_mutex);
    if (m_fd < 0) {
        // readNextSample() tells a time-out from a failure by errno; a leftover EAGAIN would pass
        // for a time-out and skip its sleep.
        errno = EBADF;
        return -1;
    }
    mmsghdr headers[kBatch];
    iovec vectors[kBatch];
    // The two arrays above have kBatch entries, so a larger count must not reach the loop.
    count = std::min(count, kBatch);
    for (size_t i = 0; i < count; ++i) {
        vectors[i] = {buffers + i * size, size};
        headers[i] = {};
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    int n;
    do {
        // MSG_WAITFORONE blocks for the first datagram only and then takes what is already queued;
        // a signal during the wait just repeats the call.
        n = ::recvmmsg(m_fd, headers, static_cast<unsigned>(count), MSG_WAITFORONE, nullptr);
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i)
        lengths[i] = static_cast<int>(headers[i].msg_len);
    return n;
}

void RtpStreamSource::Socket::setReceiveBuffer(int bytes) {
    std::shared_lock<SocketLock> lock(m_mutex);
    // Past the system's limit when the process may (as the unit's services do), else up to it.
    if (m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

RtpStreamSource::RtpStreamSource(std::string address, uint16_t port, uint32_t clockRate)
    : socket_(std::make_unique<Socket>(port, bindAddressFor(address))),
      clock_(clockRate),
      buffer_(kBufferSize * kBatch) {}

RtpStreamSource::~RtpStreamSource() {
    socket_->close();
}

void RtpStreamSource::start() {
    if (!socket_->isOpen() && socket_->open(2, 17) != 0)
        vornapp::Logger::log(4, "RTP socket on port %u: %s", static_cast<unsigned>(port()),
                             socket_->lastError().c_str());
    socket_->setRecvTimeout(kRecvTimeoutMs);
    socket_->setReceiveBuffer(kReceiveBufferBytes);
    // Equal counters mark the slots as used up, so the first read receives anew instead of taking
    // leftovers.
    received_ = next_ = 0;
    // A new start is a new time line: nothing of the previous run is sent again.
    startUs_ = nowMicroseconds();
    clock_.reset();
    // Stream hands over the current sample before it reads the next, so a run's first video sample
    // is this empty one at time 0.
    sample_.clear();
    sampleTime_ = 0;
    sampleDuration_ = 0;
    failing_ = false;
    lastPacketUs_ = 0;
}

void RtpStreamSource::stop() {
    socket_->close();
}

// Logs once per outage, until take() accepts a packet. With the last packet at 3.0 s, time-outs
// stay silent until 4.0 s; other failures are logged at once.
void RtpStreamSource::fail(const char* what, long result, bool timedOut) {
    uint64_t now = nowMicroseconds() - startUs_;
    // Time-outs between frames are normal: only a silence of a second is worth a line.
    if (!failing_ && (!timedOut || now - lastPacketUs_ >= kSilenceUs)) {
        vornapp::Logger::log(4, "recv from %s:%u with error: %i (%s)", "0.0.0.0",
                             static_cast<unsigned>(port()), static_cast<int>(result), what);
        failing_ = true;
    }
    sample_.clear();
    // Must precede the next line, which overwrites the previous time: 500000 followed by 520000
    // gives 20000.
    sampleDuration_ = now - sampleTime_;
    sampleTime_ = now;
}

void RtpStreamSource::readNextSample() {
    // After a receive of three datagrams, this call and the next two take slots 0 to 2, and the
    // one after receives again.
    if (next_ >= received_) {
        int n = socket_->receiveBatch(buffer_.data(), kBufferSize, kBatch, lengths_);
        if (n < 1) {
            received_ = next_ = 0;
            bool timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
            fail(timedOut ? "no packet for a second" : "receive failed", static_cast<long>(n), timedOut);
            // A time-out has already waited, but a hard error returns at once and would make the
            // stream's worker spin.
            if (!timedOut)
                vornapp::sleep_ms(10);
            return;
        }
        received_ = static_cast<size_t>(n);
        next_ = 0;
        arrivalUs_ = nowMicroseconds() - startUs_;
    }
    size_t i = next_++;
    take(buffer_.data() + i * kBufferSize, lengths_[i]);
}

void RtpStreamSource::take(const std::byte* packet, int n) {
    // At least a fixed RTP header, version 2, before anything is read from it.
    if (n < 12 || (std::to_integer<unsigned>(packet[0]) >> 6) != 2) {
        // A bad packet uses up its slot and yields an empty sample.
        fail("not an RTP packet", static_cast<long>(n), false);
        return;
    }
    failing_ = false;
    lastPacketUs_ = arrivalUs_;
    const auto* b = reinterpret_cast<const uint8_t*>(packet);
    // Network byte order: bytes 00 01 5f 90 give 90000, one second at the default clock rate.
    uint32_t timestamp = static_cast<uint32_t>(b[4]) << 24 | static_cast<uint32_t>(b[5]) << 16 |
                         static_cast<uint32_t>(b[6]) << 8 | static_cast<uint32_t>(b[7]);
    uint64_t time = clock_.sampleTime(timestamp, arrivalUs_);
    sampleDuration_ = time - sampleTime_;
    sampleTime_ = time;
    sample_.assign(packet, packet + n);
    // The SSRC is bytes 8 to 11, high byte first, so 42 becomes 00 00 00 2a; the length check
    // above guarantees they exist.
    sample_[8] = std::byte(kSsrc >> 24);
    sample_[9] = std::byte((kSsrc >> 16) & 0xff);
    sample_[10] = std::byte((kSsrc >> 8) & 0xff);
    sample_[11] = std::byte(kSsrc & 0xff);
}
