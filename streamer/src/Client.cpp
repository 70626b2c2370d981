/*
 * Keeps one viewer's connection state and opens its data channels on the peer connection it was
 * given. The state is guarded by a shared mutex, so readers do not block each other and a writer
 * excludes them all. That mutex does not cover the channel map, which addDataChannel() fills
 * without a lock.
 */
#include "Client.h"

ClientTrackData::ClientTrackData(std::shared_ptr<rtc::Track> track,
                                 std::shared_ptr<rtc::RtcpSrReporter> sender)
    : track(std::move(track)), sender(std::move(sender)) {}

Client::Client(std::shared_ptr<rtc::PeerConnection> pc) : peerConnection_(std::move(pc)) {}

Client::State Client::getState() {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return state_;
}

void Client::setState(State state) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    state_ = state;
}

void Client::addDataChannel(const std::string& label, std::function<void()> onOpen,
                            std::function<void(rtc::binary)> onBinary,
                            std::function<void(std::string)> onText) {
    rtc::DataChannelInit init;
    init.reliability.unordered = true;
    // A lost message is given up rather than sent again, so old data does not hold up newer data.
    init.reliability.maxRetransmits = 0;
    auto channel = peerConnection_->createDataChannel(label, init);
    channel->onOpen(std::move(onOpen));
    channel->onMessage(std::move(onBinary), std::move(onText));
    dataChannels.emplace(label, channel);
}

const char* stateText(Client::State state) {
    switch (state) {
        case Client::State::Waiting:
            return "Waiting";
        case Client::State::WaitingForVideo:
            return "WaitingForVideo";
        case Client::State::WaitingForAudio:
            return "WaitingForAudio";
        case Client::State::Ready:
            return "Ready";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "Unknown";
}
