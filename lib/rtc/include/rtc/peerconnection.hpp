// A WebRTC peer connection: ICE, DTLS-SRTP media tracks and SCTP data channels.
#pragma once

#include <ostream>

#include "configuration.hpp"
#include "datachannel.hpp"
#include "description.hpp"
#include "track.hpp"

namespace rtc {

namespace impl {
class PeerConnectionCore;
}

struct LocalDescriptionInit {
    optional<string> iceUfrag;
    optional<string> icePwd;
};

class PeerConnection final {
  public:
    enum class State : int {
        New = 0,
        Connecting = 1,
        Connected = 2,
        Disconnected = 3,
        Failed = 4,
        Closed = 5
    };
    enum class GatheringState : int { New = 0, InProgress = 1, Complete = 2 };

    PeerConnection();
    PeerConnection(Configuration config);
    ~PeerConnection();

    void close();

    State state() const;
    GatheringState gatheringState() const;
    optional<Description> localDescription() const;
    optional<Description> remoteDescription() const;

    // With no remote description and type Unspec or Offer: makes the offer and starts gathering.
    void setLocalDescription(Description::Type type = Description::Type::Unspec,
                             LocalDescriptionInit init = {});
    // Applies the peer's answer; throws std::invalid_argument when it lacks ICE or DTLS parameters
    // and std::logic_error when no offer was made.
    void setRemoteDescription(Description description);

    shared_ptr<Track> addTrack(Description::Media description);
    shared_ptr<DataChannel> createDataChannel(string label, DataChannelInit init = {});

    void onStateChange(std::function<void(State state)> callback);
    void onGatheringStateChange(std::function<void(GatheringState state)> callback);

  private:
    shared_ptr<impl::PeerConnectionCore> core_;
};

// "new", "connecting", "connected", "disconnected", "failed", "closed"
std::ostream& operator<<(std::ostream& out, PeerConnection::State state);
// "new", "in-progress", "complete"
std::ostream& operator<<(std::ostream& out, PeerConnection::GatheringState state);

}  // namespace rtc
