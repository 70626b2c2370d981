// WebSocket server, plain or with TLS.
#pragma once

#include <cstdint>

#include "websocket.hpp"

namespace rtc {

namespace impl {
class WebSocketServerCore;
}

struct WebSocketServerConfiguration {
    uint16_t port = 8080;
    bool enableTls = false;
    // Without files a self-signed certificate is made at start.
    optional<string> certificatePemFile;
    optional<string> keyPemFile;
    optional<string> keyPemPass;
    optional<string> bindAddress;
    // As in WebSocketConfiguration, for every accepted connection.
    optional<size_t> maxMessageSize;
};

class WebSocketServer final {
  public:
    using Configuration = WebSocketServerConfiguration;

    WebSocketServer();
    // Listens at once; throws std::runtime_error when the address cannot be bound.
    WebSocketServer(Configuration config);
    ~WebSocketServer();

    // Stops accepting and closes every connection it accepted (a peer that does not answer the
    // closing handshake within 2 s is cut off). Unless called from a callback, the connections'
    // close callbacks have run when it returns, so it must not be called while holding anything
    // those callbacks wait for. The destructor stops too.
    void stop();
    uint16_t port() const;

    // Called on the server's own thread for every accepted connection, before its handshake
    // starts: the callbacks set here see every event of the connection.
    void onClient(std::function<void(shared_ptr<WebSocket>)> callback);

  private:
    shared_ptr<impl::WebSocketServerCore> core_;
};

}  // namespace rtc
