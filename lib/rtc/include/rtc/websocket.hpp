// WebSocket client (ws:// and wss://), also the face of a server's accepted connections.
#pragma once

#include "channel.hpp"

namespace rtc {

namespace impl {
class WebSocketSession;
}

struct WebSocketConfiguration {
    bool disableTlsVerification = false;
    // A message received over this size closes the connection (code 1009); unset: 16 MiB.
    optional<size_t> maxMessageSize;
};

class WebSocket final : public Channel {
  public:
    enum class State : int { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };
    using Configuration = WebSocketConfiguration;

    WebSocket();
    WebSocket(Configuration config);
    ~WebSocket() override;

    State readyState() const;
    bool isOpen() const override;
    bool isClosed() const override;

    // Connects in the background; failures arrive as onError then onClosed. Throws
    // std::invalid_argument on a URL that is not ws:// or wss://, and std::logic_error when opened twice.
    void open(const string& url);
    void close() override;
    bool send(message_variant data) override;
    bool send(const byte* data, size_t size) override;

    // "address:port" of the peer once connected.
    optional<string> remoteAddress() const;
    // The request target (path and query) of the opening handshake.
    optional<string> path() const;

    // Used by the server for accepted connections.
    explicit WebSocket(shared_ptr<impl::WebSocketSession> session);

  private:
    Configuration config_;
    shared_ptr<impl::WebSocketSession> session_;
};

}  // namespace rtc
