// The two loopback UDP ends of the data channels: the RC client that passes "joystick" messages
// to the link client, and the telemetry proxy between the link client and the "telemetry" channels.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "network/Socket.h"

class RcOverrideClient {
  public:
    // Opens the socket with 1000 ms time-outs; throws std::runtime_error when that fails.
    RcOverrideClient(const std::string& host, uint16_t port);
    ~RcOverrideClient();

    ssize_t send(const void* data, size_t length);
    ssize_t receive(void* buffer, size_t size);

  private:
    std::unique_ptr<ClientUdp> socket_;
};

std::unique_ptr<RcOverrideClient> createRcOverrideClient(const std::string& host, uint16_t port);

class TelemetryProxy {
  public:
    using Callback = std::function<void(const uint8_t* data, int length)>;
    static constexpr size_t kBufferSize = 280;  // the largest MAVLink 2 frame

    // Listens on 127.0.0.1: only the link client on the unit talks to it. Throws
    // std::runtime_error when the socket cannot be opened or configured.
    explicit TelemetryProxy(uint16_t port);
    ~TelemetryProxy();

    void setOnReceive(Callback callback);
    void start();
    void stop();
    // To the sender of the last datagram received (the socket keeps it); -1 (nothing sent) before
    // the first one.
    ssize_t sendTo(const void* data, size_t length);
    ssize_t receive(void* buffer, size_t size);
    uint16_t port() const { return socket_->port(); }  // the one chosen when 0 was asked for

  private:
    void receiveLoop();

    std::unique_ptr<ServerUdp> socket_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex callbackMutex_;
    Callback callback_;
};
