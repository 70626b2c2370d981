// One remote viewer: its peer connection, its media tracks, its data channels and its state.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include <rtc/rtc.hpp>

struct ClientTrackData {
    std::shared_ptr<rtc::Track> track;
    // Its packetizing configuration carries the track's SSRC, payload type, clock and timestamps.
    std::shared_ptr<rtc::RtcpSrReporter> sender;

    ClientTrackData(std::shared_ptr<rtc::Track> track, std::shared_ptr<rtc::RtcpSrReporter> sender);
};

class Client {
  public:
    enum class State { Waiting = 0, WaitingForVideo = 1, WaitingForAudio = 2, Ready = 3 };

    explicit Client(std::shared_ptr<rtc::PeerConnection> pc);

    // A client is made when its offer is: it has this long from then on to connect.
    static constexpr std::chrono::seconds kConnectTimeout{30};
    const std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();

    // Written while the client is set up on the main queue, read without a lock afterwards.
    const std::shared_ptr<rtc::PeerConnection>& peerConnection = peerConnection_;
    std::optional<std::shared_ptr<ClientTrackData>> video;
    std::optional<std::shared_ptr<ClientTrackData>> audio;
    std::unordered_map<std::string, std::shared_ptr<rtc::DataChannel>> dataChannels;

    State getState();
    void setState(State state);

    // An unordered channel without retransmissions, kept under its label (a label already there
    // keeps its first channel).
    void addDataChannel(const std::string& label, std::function<void()> onOpen,
                        std::function<void(rtc::binary)> onBinary, std::function<void(std::string)> onText);

  private:
    std::shared_ptr<rtc::PeerConnection> peerConnection_;
    std::shared_mutex mutex_;
    State state_ = State::Waiting;
};

const char* stateText(Client::State state);
