/*
 * Wraps two UDP sockets: a client for a given host and port, and a loopback server that can pass
 * its datagrams to a callback from a thread of its own. The constructors throw when opening or a
 * time-out setting fails, so callers get no half-prepared object.
 */
#include "UdpProxies.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "RunFlag.h"
#include "core/Sleep.h"

namespace {

// IPv4 UDP with 1000 ms time-outs both ways; the errors name the socket and the failing step.
void openWithTimeouts(Socket& socket, const std::string& name) {
    if (socket.open(2, 17) != 0)
        throw std::runtime_error("socket " + name + " open");
    if (socket.setRecvTimeout(1000) != 0)
        throw std::runtime_error("socket " + name + " setRecvTimeout");
    if (socket.setSendTimeout(1000) != 0)
        throw std::runtime_error("socket " + name + " setSendTimeout");
}

}  // namespace

RcOverrideClient::RcOverrideClient(const std::string& host, uint16_t port)
    : socket_(std::make_unique<ClientUdp>(host, port)) {
    openWithTimeouts(*socket_, "rc override client");
}

RcOverrideClient::~RcOverrideClient() {
    socket_->close();
}

ssize_t RcOverrideClient::send(const void* data, size_t length) {
    return socket_->send(data, length);
}

ssize_t RcOverrideClient::receive(void* buffer, size_t size) {
    return socket_->recv(buffer, size);
}

std::unique_ptr<RcOverrideClient> createRcOverrideClient(const std::string& host, uint16_t port) {
    return std::make_unique<RcOverrideClient>(host, port);
}

TelemetryProxy::TelemetryProxy(uint16_t port) : socket_(std::make_unique<ServerUdp>(port, "127.0.0.1")) {
    openWithTimeouts(*socket_, "fc client");
}

TelemetryProxy::~TelemetryProxy() {
    // The thread must have ended before the socket it reads from is closed.
    stop();
    socket_->close();
}

void TelemetryProxy::setOnReceive(Callback callback) {
    // receiveLoop() holds this mutex during the callback, so a callback that calls setOnReceive()
    // would deadlock.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback_ = std::move(callback);
}

void TelemetryProxy::start() {
    // A second call must not get further: assigning to a thread that is still joinable terminates
    // the process.
    if (running_.exchange(true))
        return;
    thread_ = std::thread(&TelemetryProxy::receiveLoop, this);
}

void TelemetryProxy::stop() {
    // The loop sees this after its current receive, which the time-out limits to about a second.
    // The callback must not call stop(), as a thread cannot join itself.
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}

ssize_t TelemetryProxy::sendTo(const void* data, size_t length) {
    return socket_->send(data, length);
}

// Reads the same socket as receiveLoop(); while that runs, a datagram reaches only one of the two.
ssize_t TelemetryProxy::receive(void* buffer, size_t size) {
    return socket_->recv(buffer, size);
}

void TelemetryProxy::receiveLoop() {
    std::vector<uint8_t> buffer(kBufferSize);
    while (running_) {
        std::memset(buffer.data(), 0, buffer.size());
        ssize_t n = socket_->recv(buffer.data(), buffer.size());
        if (n > 0) {
            std::lock_guard<std::mutex> lock(callbackMutex_);
            if (callback_) {
                // The buffer is reused for the next datagram, so the callback must copy what it
                // wants to keep.
                callback_(buffer.data(), static_cast<int>(n));
                continue;
            }
        }
        // Reached on a time-out, an error or a datagram without a callback, which is dropped; a
        // handled one skips the pause so that a burst drains quickly.
        vornapp::sleep_ms(10);
    }
}
