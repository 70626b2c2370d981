/*
 * Keeps two signalling clients connected, each in a loop of its own: copy the URL, make a fresh
 * socket, wait until it closes, pause, start over. Socket callbacks only parse text messages and
 * queue them; handleSignalingMessage() then acts on them on mainQueue, where it creates, replaces
 * or updates clients. Queued messages hold their socket weakly, so one that outlives its
 * connection does not keep it alive.
 */
#include "Signaling.h"

#include "Globals.h"
#include "JsonText.h"
#include "PeerConnection.h"
#include "RunFlag.h"
#include "core/Sleep.h"
#include "vornapp/Logger.h"

using nlohmann::json;

// "?token=abc&x=1" becomes "?token=***&x=1". A quote or space also ends the value, for URLs quoted
// inside an error text.
std::string maskToken(const std::string& text) {
    const std::string key = "token=";
    std::string out = text;
    // The search resumes behind the key just handled; starting at it again would find the same key
    // forever.
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + key.size())) {
        size_t start = at + key.size();
        size_t end = out.find_first_of("&#' \"", start);
        out.replace(start, (end == std::string::npos ? out.size() : end) - start, "***");
    }
    return out;
}

namespace {

int signaling_task(const rtc::WebSocketConfiguration& config, bool local) {
    while (streamerRunning()) {
        std::string url;
        {
            // Copied under the lock, which is free again before the connection's long wait, so the
            // refresher is not held up.
            std::lock_guard<std::mutex> lock(settingsMutex);
            url = local ? localSignalingUrl : remoteSignalingUrl;
        }
        try {
            auto socket = std::make_shared<rtc::WebSocket>(config);
            // Set before the socket is opened, so that no early event or message is missed.
            setupWsClientCallbacks(socket, local);
            openAndWaitWebSocket(socket, url);
            // The wait also ends when the run flag clears, while the socket may still be open.
            socket->close();
        } catch (const std::exception& e) {
            vornapp::Logger::log(
                4, local ? "Local client WebSocket error: '%s'" : "Remote client WebSocket error: '%s'",
                maskToken(e.what()).c_str());
        }
        // Follows failed and ended connections alike, so an unreachable server is tried about once
        // a second rather than in a tight loop.
        vornapp::sleep_ms(1000);
    }
    return 0;
}

}  // namespace

int remote_signaling_task(const rtc::WebSocketConfiguration& config) {
    return signaling_task(config, false);
}

int local_signaling_task(const rtc::WebSocketConfiguration& config) {
    return signaling_task(config, true);
}

int openAndWaitWebSocket(const std::shared_ptr<rtc::WebSocket>& socket, const std::string& url) {
    const std::string shown = maskToken(url);
    vornapp::Logger::log(2, "URL is: '%s'", shown.c_str());
    socket->open(url);
    vornapp::Logger::log(2, "Waiting for signaling to be connected...");
    // Has no time limit of its own: it ends when the socket opens or closes, or the run flag
    // clears.
    while (!socket->isOpen()) {
        if (socket->isClosed() || !streamerRunning())
            return 1;
        vornapp::sleep_ms(100);
    }
    while (socket->isOpen() && streamerRunning()) {
        vornapp::Logger::log(1, "WebSocket: '%s' is open", shown.c_str());
        for (int i = 0; i < 20 && socket->isOpen() && streamerRunning(); ++i)
            vornapp::sleep_ms(100);
    }
    vornapp::Logger::log(4, "WebSocket: '%s' is closed", shown.c_str());
    return 1;
}

void setupWsClientCallbacks(const std::shared_ptr<rtc::WebSocket>& socket, bool local) {
    socket->onOpen([] { vornapp::Logger::log(2, "WebSocket: %s", "onOpen"); });
    socket->onClosed([] { vornapp::Logger::log(3, "WebSocket: %s", "onClosed"); });
    socket->onError(
        [](std::string error) { vornapp::Logger::log(4, "WebSocket: error: %s", maskToken(error).c_str()); });
    // The socket stores this callback; a shared pointer in it would be a cycle that keeps the
    // socket from ever being freed.
    std::weak_ptr<rtc::WebSocket> weak = socket;
    socket->onMessage([weak, local](rtc::message_variant data) {
        if (!std::holds_alternative<std::string>(data))
            return;
        json message;
        try {
            message = json::parse(std::get<std::string>(data));
        } catch (const json::exception& e) {
            vornapp::Logger::log(4, "WebSocket: JSON parse error: %s", e.what());
            return;
        }
        vornapp::Logger::log(1, "WebSocket: %s", "onMessage");
        mainQueue.dispatch(
            [message = std::move(message), weak, local] { handleSignalingMessage(message, weak, local); });
    });
}

void handleSignalingMessage(const json& message, const std::weak_ptr<rtc::WebSocket>& socket, bool local) {
    vornapp::Logger::log(1, "message: %s", jsonText(message, 4).c_str());
    // The message is const, and operator[] on a const object needs the key to exist, so both are
    // checked first. A value that is not a string throws below and drops the message.
    if (!message.is_object() || !message.contains("id") || !message.contains("type")) {
        vornapp::Logger::log(3, "message missing 'id' or 'type'");
        return;
    }
    try {
        const std::string id = message["id"].get<std::string>();
        const std::string type = message["type"].get<std::string>();
        if (type == "ping") {
            // The connection may have closed while the message was queued; then there is nobody to
            // answer. The reply is the ping message itself.
            if (auto ws = socket.lock()) {
                std::string text = jsonText(message);
                vornapp::Logger::log(1, "pong: %s\n", text.c_str());
                ws->send(text);
            }
        } else if (type == "request") {
            // A repeated request with the same id replaces the earlier client. If creating the new
            // one throws, the id is left without a client.
            clientsManager.remove(id);
            auto client = createPeerConnection(socket, id, local);
            clientsManager.add(id, client);
        } else if (type == "answer") {
            if (!message.contains("sdp")) {
                vornapp::Logger::log(3, "message missing 'sdp' for answer");
                return;
            }
            // Throws when "sdp" is not a string or cannot be parsed, so the client is not touched.
            rtc::Description description(message["sdp"].get<std::string>(), type);
            if (!clientsManager.setRemoteDescription(id, description))
                vornapp::Logger::log(3, "client id '%s' not found", id.c_str());
        } else {
            vornapp::Logger::log(3, "Unknown message type: %s", type.c_str());
        }
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "Signaling message dropped: %s", e.what());
    }
}
