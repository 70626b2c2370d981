#include "LocalRelay.h"

#include "Globals.h"
#include "RunFlag.h"
#include "SharedMap.h"
#include "core/Sleep.h"
#include "vornapp/Logger.h"

RelayPath parseRelayPath(const std::shared_ptr<rtc::WebSocket>& connection) {
    return parseRelayPath(connection->path());
}

namespace {

// A connection lives as long as someone holds it: the relay holds each one until it closes,
// registered or not, replaced in the registry or not.
SharedMap<const rtc::WebSocket*, rtc::WebSocket> liveConnections;

void onRelayOpen(const std::weak_ptr<rtc::WebSocket>& weak) {
    auto connection = weak.lock();
    if (!connection)
        return;
    vornapp::Logger::log(2, "Address: %s", connection->remoteAddress().value_or("").c_str());
    vornapp::Logger::log(2, "Open: %s", connection->path().value_or("").c_str());
    RelayPath path = parseRelayPath(connection);
    if (path.name.empty()) {
        vornapp::Logger::log(4, "Websocket arg 'name' not found");
        return;
    }
    wsConnectionRegistry.add(path.name, connection);
}

void onRelayClosed(const std::weak_ptr<rtc::WebSocket>& weak) {
    auto connection = weak.lock();
    if (!connection)
        return;
    liveConnections.erase(connection.get(), connection.get());
    RelayPath path = parseRelayPath(connection);
    if (path.name.empty()) {
        vornapp::Logger::log(4, "Websocket arg 'name' not found");
        return;
    }
    wsConnectionRegistry.remove(path.name, connection);
    vornapp::Logger::log(2, "Close: %s", connection->path().value_or("").c_str());
}

void onRelayMessage(const std::weak_ptr<rtc::WebSocket>& weak, rtc::message_variant message) {
    auto connection = weak.lock();
    if (!connection)
        return;
    vornapp::Logger::log(2, "Message: %s", connection->path().value_or("").c_str());
    RelayPath path = parseRelayPath(connection);
    if (path.partnerName.empty()) {
        vornapp::Logger::log(4, "Websocket arg 'partnerName' not found");
        return;
    }
    auto partner = wsConnectionRegistry.find(path.partnerName);
    if (partner && partner->isOpen())
        partner->send(std::move(message));
    else
        vornapp::Logger::log(4, "Connection: %s not exist or not open", path.partnerName.c_str());
}

// A connection that fails once open, for instance on a message over the size limit.
void onRelayError(const std::weak_ptr<rtc::WebSocket>& weak, const std::string& error) {
    auto connection = weak.lock();
    if (connection && connection->path())
        vornapp::Logger::log(3, "Relay connection %s: %s", connection->path()->c_str(), error.c_str());
}

}  // namespace

void onLocalRelayClient(const std::shared_ptr<rtc::WebSocket>& connection) {
    // The handshake completes after this returns, on the server's thread: rather than wait for
    // it here, the connection is held until it closes.
    liveConnections.put(connection.get(), connection);
    std::weak_ptr<rtc::WebSocket> weak = connection;
    connection->onOpen([weak] { onRelayOpen(weak); });
    connection->onClosed([weak] { onRelayClosed(weak); });
    connection->onError([weak](std::string error) { onRelayError(weak, error); });
    connection->onMessage([weak](rtc::message_variant message) { onRelayMessage(weak, std::move(message)); });
}

void setupWsServerCallbacks(const std::shared_ptr<rtc::WebSocketServer>& server) {
    server->onClient(onLocalRelayClient);
}

int local_relay_server_task(const rtc::WebSocketServerConfiguration& config) {
    while (streamerRunning()) {
        try {
            auto server = std::make_shared<rtc::WebSocketServer>(config);
            setupWsServerCallbacks(server);
            while (streamerRunning())
                vornapp::sleep_ms(1000);
        } catch (const std::exception& e) {
            // The port may be taken for a moment: try again rather than end the program.
            vornapp::Logger::log(4, "Local relay server error: '%s'", e.what());
            vornapp::sleep_ms(1000);
        }
    }
    return 0;
}
