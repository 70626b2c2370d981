// The state behind an rtc::PeerConnection and the glue of its transports.
#pragma once

#include <atomic>
#include <mutex>

#include "datachannel_core.hpp"
#include "dtls_srtp_transport.hpp"
#include "ice_transport.hpp"
#include "rtc/peerconnection.hpp"
#include "sctp_transport.hpp"
#include "track_core.hpp"

namespace rtc::impl {

// Must be owned by a shared_ptr, because init() and the state changes take pointers to the object
// itself.
class PeerConnectionCore : public std::enable_shared_from_this<PeerConnectionCore> {
  public:
    using State = PeerConnection::State;
    using GatheringState = PeerConnection::GatheringState;

    explicit PeerConnectionCore(Configuration config);
    ~PeerConnectionCore();

    void init();  // after construction: makes the ICE agent
    void close();

    State state() const { return state_; }
    GatheringState gatheringState() const { return gathering_; }
    optional<Description> localDescription() const;
    optional<Description> remoteDescription() const;
    void setLocalDescription(Description::Type type, const LocalDescriptionInit& init);
    void setRemoteDescription(Description description);
    shared_ptr<TrackCore> addTrack(Description::Media description);
    shared_ptr<DataChannelCore> createDataChannel(string label, DataChannelInit init);

    void onStateChange(std::function<void(State)> cb);
    void onGatheringStateChange(std::function<void(GatheringState)> cb);

  private:
    void changeState(State state);
    void changeGathering(GatheringState state);
    void onIceState(IceTransport::State state);
    void onGathered();
    void onDtlsDone(bool ok);
    void onRtcp(const byte* data, size_t size);
    void onDtlsData(const byte* data, size_t size);

    const Configuration config_;
    // Set once by init() and not replaced afterwards, so it is read without mutex_.
    shared_ptr<IceTransport> ice_;
    // dtls_ and sctp_ appear later, while other threads may be looking for them, so both are read
    // and written under mutex_ and used through a copied pointer.
    shared_ptr<DtlsSrtpTransport> dtls_;
    shared_ptr<SctpTransport> sctp_;
    // Atomic, so state() needs no lock; once Closed, it does not change again.
    std::atomic<State> state_{State::New};
    std::atomic<GatheringState> gathering_{GatheringState::New};
    // Both go from false to true once: the first lets DTLS start a single time, the second lets
    // the body of close() run a single time.
    std::atomic<bool> dtlsStarted_{false}, closed_{false};

    mutable std::mutex mutex_;
    // Each is set once; after that only the candidates in local_ change.
    optional<Description> local_, remote_;
    // No track is added once local_ exists, while channels_ may still grow.
    std::vector<shared_ptr<TrackCore>> tracks_;
    std::vector<shared_ptr<DataChannelCore>> channels_;
    std::function<void(State)> stateCallback_;
    std::function<void(GatheringState)> gatheringCallback_;
};

}  // namespace rtc::impl
