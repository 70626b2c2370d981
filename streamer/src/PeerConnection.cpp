/*
 * Sets up a viewer's peer connection and sends its offer. createPeerConnection registers the
 * callbacks, adds tracks and data channels, then starts gathering; when that completes, the offer
 * goes out through the WebSocket. Callbacks hold the client, connection and socket weakly, so they
 * keep none of them alive. Opened tracks and ended connections are handed to the main queue, where
 * the stream manager and client list are changed.
 */
#include "PeerConnection.h"

#include <sstream>

#include "DataChannelHandlers.h"
#include "Globals.h"
#include "JsonText.h"
#include "MediaTracks.h"
#include "vornapp/Logger.h"

namespace {

// Uses the library's stream operators to turn its state enums into text for the log.
template <typename T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

void onVideoTrackOpen(const std::string& id, const std::weak_ptr<Client>& weak) {
    // The client is looked up when the task runs, not when it is queued: if it has gone by then,
    // nothing is added to the stream.
    mainQueue.dispatch([weak] {
        if (auto client = weak.lock())
            streamManager.addClient(client, true);
    });
    vornapp::Logger::log(1, "Video from '%s' opened", id.c_str());
}

void onAudioTrackOpen(const std::string& id, const std::weak_ptr<Client>& weak) {
    mainQueue.dispatch([weak] {
        if (auto client = weak.lock())
            streamManager.addClient(client, false);
    });
    vornapp::Logger::log(1, "Audio from '%s' opened", id.c_str());
}

void onDataChannelOpen(const std::string& id) {
    vornapp::Logger::log(1, "DataChannel: %s from '%s'", "onOpen", id.c_str());
}

}  // namespace

std::shared_ptr<Client> createPeerConnection(const std::weak_ptr<rtc::WebSocket>& socket,
                                             const std::string& id, bool local) {
    // Reloaded first, because setupClientCallbacks below builds the tracks from this session.
    sdpSession.reload();
    // Held until return, so remoteConfig cannot change under this lock while the connection is
    // built from it.
    std::lock_guard<std::mutex> lock(settingsMutex);
    auto pc = std::make_shared<rtc::PeerConnection>(local ? localConfig : remoteConfig);
    vornapp::Logger::log(1, local ? "Create local Peer Connection" : "Create remote Peer Connection");
    auto client = std::make_shared<Client>(pc);
    setupPeerConnectionCallbacks(pc, socket, id);
    setupClientCallbacks(client, id);
    // Must come last: it creates the offer from the tracks and channels added so far and starts
    // gathering, whose callback has to be in place by then.
    pc->setLocalDescription();
    return client;
}

void setupPeerConnectionCallbacks(const std::shared_ptr<rtc::PeerConnection>& pc,
                                  const std::weak_ptr<rtc::WebSocket>& socket, const std::string& id) {
    // A shared pointer captured in the connection's own callbacks would form a cycle and keep it
    // from being destroyed.
    std::weak_ptr<rtc::PeerConnection> weakPc = pc;
    pc->onStateChange([id, weakPc](rtc::PeerConnection::State state) {
        vornapp::Logger::log(1, "PeerConnection: %s -> '%s'", "onStateChange", printed(state).c_str());
        // Only this connection's client goes: a new request may hold the id by the time it runs.
        if (state == rtc::PeerConnection::State::Disconnected ||
            state == rtc::PeerConnection::State::Failed || state == rtc::PeerConnection::State::Closed)
            mainQueue.dispatch([id, weakPc] { clientsManager.remove(id, weakPc); });
    });
    pc->onGatheringStateChange([weakPc, id, socket](rtc::PeerConnection::GatheringState state) {
        vornapp::Logger::log(1, "PeerConnection: %s -> '%s'", "onGatheringStateChange",
                             printed(state).c_str());
        if (state != rtc::PeerConnection::GatheringState::Complete)
            return;
        auto pc = weakPc.lock();
        if (!pc)
            return;
        auto description = pc->localDescription();
        if (!description)
            return;
        nlohmann::json offer = {
            {"id", id}, {"type", description->typeString()}, {"sdp", std::string(description.value())}};
        // If the signalling socket has closed meanwhile, the offer is dropped silently.
        if (auto ws = socket.lock())
            ws->send(jsonText(offer));
    });
}

void setupClientCallbacks(const std::shared_ptr<Client>& client, const std::string& id) {
    std::weak_ptr<Client> weak = client;
    // Audio depends on the video entry too: without one, the viewer gets only the data channels. A
    // malformed entry makes addVideo throw out of createPeerConnection before any offer is made.
    if (sdpSession.hasVideo()) {
        nlohmann::json video = sdpSession.getVideo().value();
        // The two tracks need different SSRCs, here 42 and 2, and share "stream0" so that the
        // viewer sees them as one media stream.
        addVideo(client, video, 42, "video-stream", "stream0", [id, weak] { onVideoTrackOpen(id, weak); });
        addAudio(client, 111, 2, "audio-stream", "stream0", [id, weak] { onAudioTrackOpen(id, weak); });
    }
    // The joystick handler gets only the message, whereas the two channels below also pass the
    // viewer's id.
    client->addDataChannel(
        "joystick", [id] { onDataChannelOpen(id); }, [](rtc::binary data) { joystick_channel_handler(data); },
        [](std::string text) { joystick_channel_handler(text); });
    client->addDataChannel(
        "telemetry", [id] { onDataChannelOpen(id); },
        [id](rtc::binary data) { telemetry_channel_handler(id, data); },
        [id](std::string text) { telemetry_channel_handler(id, text); });
    client->addDataChannel(
        "bitrate", [id] { onDataChannelOpen(id); },
        [id](rtc::binary data) { bitrate_channel_handler(id, data); },
        [id](std::string text) { bitrate_channel_handler(id, text); });
}
