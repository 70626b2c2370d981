/*
 * Runs one WebRTC session as the offering side. Tracks and data channels are collected,
 * setLocalDescription() turns them into an offer and starts ICE gathering, and
 * setRemoteDescription() takes the answer, builds the DTLS transport and hands ICE the peer's
 * candidates. The transports then drive the rest: ICE connecting starts DTLS, and a finished
 * handshake opens the tracks and starts SCTP. PeerConnectionCore keeps the shared state under
 * mutex_ and reports changes on the callback thread, while PeerConnection forwards to it and
 * closes it on destruction.
 */
#include <sstream>
#include <stdexcept>

#include "certificate.hpp"
#include "description_access.hpp"
#include "log.hpp"
#include "peer_connection_core.hpp"
#include "rtcp.hpp"
#include "runtime.hpp"

namespace rtc {
namespace impl {

namespace {
// The enum's numeric value is the index, so the texts must stand in the order of State; a state
// added without a text would index past the end.
const char* stateText(PeerConnection::State s) {
    static const char* texts[] = {"new", "connecting", "connected", "disconnected", "failed", "closed"};
    return texts[int(s)];
}
const char* gatheringText(PeerConnection::GatheringState s) {
    static const char* texts[] = {"new", "in-progress", "complete"};
    return texts[int(s)];
}
}  // namespace

PeerConnectionCore::PeerConnectionCore(Configuration config) : config_(std::move(config)) {}

// Usually PeerConnection has closed the core already and this returns at once. It matters when
// init() threw: then ice_ is null and no shared_ptr is left to lock.
PeerConnectionCore::~PeerConnectionCore() {
    close();
}

// Separate from the constructor because weak_from_this() is empty until a shared_ptr owns the
// object. The callbacks hold weak pointers, since the core owns ice_ and a strong pointer back
// would keep both alive.
void PeerConnectionCore::init() {
    weak_ptr<PeerConnectionCore> weak = weak_from_this();
    IceTransport::Callbacks callbacks;
    callbacks.state = [weak](IceTransport::State s) {
        if (auto self = weak.lock())
            self->onIceState(s);
    };
    callbacks.gathered = [weak] {
        if (auto self = weak.lock())
            self->onGathered();
    };
    // dtls_ is copied under the lock and used after it, because incoming() can lead back to
    // onDtlsDone() or onRtcp(), which take mutex_. Packets that arrive before the answer has
    // created dtls_ are dropped.
    callbacks.recv = [weak](const byte* data, size_t size) {
        auto self = weak.lock();
        if (!self)
            return;
        std::shared_ptr<DtlsSrtpTransport> dtls;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            dtls = self->dtls_;
        }
        if (dtls)
            dtls->incoming(data, size);
    };
    ice_ = std::make_shared<IceTransport>(config_, std::move(callbacks));
}

void PeerConnectionCore::onStateChange(std::function<void(State)> cb) {
    std::lock_guard<std::mutex> lock(mutex_);
    stateCallback_ = std::move(cb);
}

void PeerConnectionCore::onGatheringStateChange(std::function<void(GatheringState)> cb) {
    std::lock_guard<std::mutex> lock(mutex_);
    gatheringCallback_ = std::move(cb);
}

// Closed is final, and a repeated state is not reported. compare_exchange_weak reloads previous
// when another thread got in between, so both tests run again: if close() sets Closed just before
// the exchange, the loop returns instead of overwriting it.
void PeerConnectionCore::changeState(State s) {
    State previous = state_.load();
    do {
        if (previous == s || previous == State::Closed)
            return;
    } while (!state_.compare_exchange_weak(previous, s));
    RTC_LOG(Info, "PeerConnection state: %s", stateText(s));
    // The callback is looked up when the task runs, so one registered after the change can still
    // get it. It is called with mutex_ released, which lets it call methods such as
    // localDescription() that lock the non-recursive mutex.
    postCallback([self = shared_from_this(), s] {
        std::function<void(State)> cb;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            cb = self->stateCallback_;
        }
        if (cb)
            cb(s);
    });
}

void PeerConnectionCore::changeGathering(GatheringState s) {
    if (gathering_.exchange(s) == s)
        return;
    postCallback([self = shared_from_this(), s] {
        std::function<void(GatheringState)> cb;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            cb = self->gatheringCallback_;
        }
        if (cb)
            cb(s);
    });
}

optional<Description> PeerConnectionCore::localDescription() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return local_;
}

optional<Description> PeerConnectionCore::remoteDescription() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return remote_;
}

// Allowed only while there is no offer, because the offer copies the track descriptions and is not
// made twice. The mid must be unique, since onDtlsDone() pairs tracks with the sections of the
// answer by it.
shared_ptr<TrackCore> PeerConnectionCore::addTrack(Description::Media description) {
    if (closed_)
        throw std::logic_error("Peer connection is closed");
    std::lock_guard<std::mutex> lock(mutex_);
    if (local_)
        throw std::logic_error("Tracks are added before the offer");
    for (const auto& t : tracks_) {
        if (t->description().mid() == description.mid())
            throw std::invalid_argument("Track mid in use: " + description.mid());
    }
    auto track = std::make_shared<TrackCore>(std::move(description));
    tracks_.push_back(track);
    return track;
}

// A channel created before the handshake is done waits in channels_ for onDtlsDone(); once sctp_
// exists it goes straight to the transport. After an offer without an application section the call
// throws before the channel is stored.
shared_ptr<DataChannelCore> PeerConnectionCore::createDataChannel(string label, DataChannelInit init) {
    if (closed_)
        throw std::logic_error("Peer connection is closed");
    if (init.reliability.maxRetransmits && init.reliability.maxPacketLifeTime) {
        throw std::invalid_argument("maxRetransmits and maxPacketLifeTime are exclusive");
    }
    auto channel = std::make_shared<DataChannelCore>(std::move(label), std::move(init));
    shared_ptr<SctpTransport> sctp;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (local_ && !sctp_) {
            // Without an application section in the offer there is no association to carry it.
            bool hasData = false;
            for (const auto& e : DescriptionAccess::entries(*local_))
                hasData = hasData || e.type() == "application";
            if (!hasData)
                throw std::logic_error("Data channels are created before the offer");
        }
        channels_.push_back(channel);
        sctp = sctp_;
    }
    if (sctp)
        sctp->addChannel(channel);
    return channel;
}

// Unspec counts as an offer here. Once local_ is set a further call changes nothing, so the tracks
// and credentials in the offer stay fixed for the life of the connection.
void PeerConnectionCore::setLocalDescription(Description::Type type, const LocalDescriptionInit& init) {
    if (closed_)
        throw std::logic_error("Peer connection is closed");
    if (type != Description::Type::Unspec && type != Description::Type::Offer) {
        throw std::logic_error("Only offers are made here");
    }
    if (init.iceUfrag || init.icePwd)
        RTC_LOG(Warning, "Own ICE credentials are not supported, ignored");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (local_)
            return;  // no renegotiation
        Description offer = DescriptionAccess::makeOffer();
        DescriptionAccess::setIce(offer, ice_->ufrag(), ice_->pwd(),
                                  "sha-256 " + Certificate::selfSigned()->fingerprint());
        for (const auto& t : tracks_)
            DescriptionAccess::addEntry(offer, t->description());
        if (!channels_.empty())
            DescriptionAccess::addEntry(offer, DescriptionAccess::application("data"));
        local_ = std::move(offer);
    }
    // InProgress is set before gather() starts, so that it cannot overwrite the Complete set by
    // onGathered(). gather() runs without mutex_, which onGathered() needs.
    changeGathering(GatheringState::InProgress);
    ice_->gather();
}

// Candidates go into local_ before Complete is announced, so a callback that reads
// localDescription() on Complete finds them in it.
void PeerConnectionCore::onGathered() {
    auto candidates = ice_->localCandidates();
    RTC_LOG(Info, "ICE gathering complete, %zu candidates", candidates.size());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (local_)
            DescriptionAccess::setCandidates(*local_, std::move(candidates));
    }
    changeGathering(GatheringState::Complete);
}

// The checks run before remote_ is written, so an answer they refuse leaves the connection as it
// was.
void PeerConnectionCore::setRemoteDescription(Description description) {
    if (closed_)
        throw std::logic_error("Peer connection is closed");
    if (description.type() != Description::Type::Answer && description.type() != Description::Type::Unspec) {
        throw std::logic_error("Only an answer to our offer is accepted, not " + description.typeString());
    }
    auto ufrag = description.iceUfrag(), pwd = description.icePwd(), fingerprint = description.fingerprint();
    if (!ufrag || !pwd)
        throw std::invalid_argument("Remote description without ICE credentials");
    // rfind() with position 0 tests just the start of the string: "sha-256 AB:CD" passes, "sha-1
    // AB:CD" does not. The comparison is case-sensitive.
    if (!fingerprint || fingerprint->rfind("sha-256 ", 0) != 0) {
        throw std::invalid_argument("Remote description without SHA-256 fingerprint");
    }
    // An active peer opens the DTLS handshake as client, which makes this side the server. With
    // any other role this side is the client, and onDtlsDone() must come to the same result for
    // SCTP.
    bool server = description.role() == Description::Role::Active;
    weak_ptr<PeerConnectionCore> weak = weak_from_this();
    DtlsSrtpTransport::Callbacks callbacks;
    weak_ptr<IceTransport> weakIce = ice_;
    callbacks.sendRaw = [weakIce](const byte* data, size_t size) {
        auto ice = weakIce.lock();
        return ice && ice->send(data, size);
    };
    callbacks.sendRawBatch = [weakIce](const Datagram* datagrams, size_t count) -> size_t {
        auto ice = weakIce.lock();
        return ice ? ice->sendBatch(datagrams, count) : 0;
    };
    callbacks.handshakeDone = [weak](bool ok) {
        if (auto self = weak.lock())
            self->onDtlsDone(ok);
    };
    callbacks.rtcp = [weak](const byte* data, size_t size) {
        if (auto self = weak.lock())
            self->onRtcp(data, size);
    };
    callbacks.data = [weak](const byte* data, size_t size) {
        if (auto self = weak.lock())
            self->onDtlsData(data, size);
    };
    callbacks.closed = [weak] {
        if (auto self = weak.lock())
            self->changeState(State::Closed);
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!local_)
            throw std::logic_error("No offer was made");
        if (remote_)
            throw std::logic_error("The answer was already applied");
        remote_ = description;
        dtls_ = std::make_shared<DtlsSrtpTransport>(server, *fingerprint, std::move(callbacks));
    }
    // Called after dtls_ is stored: this gives ICE what it needs to connect, and onIceState() can
    // start DTLS only if it finds the transport.
    ice_->setRemote(*ufrag, *pwd, DescriptionAccess::candidates(description));
}

void PeerConnectionCore::onIceState(IceTransport::State s) {
    switch (s) {
        case IceTransport::State::Connecting:
            changeState(State::Connecting);
            break;
        case IceTransport::State::Connected: {
            shared_ptr<DtlsSrtpTransport> dtls;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                dtls = dtls_;
            }
            // The first ICE Connected starts the handshake and leaves the state alone. The flag is
            // set only when dtls exists, so an earlier event cannot use up the single start.
            if (dtls && !dtlsStarted_.exchange(true)) {
                dtls->start();
            } else if (dtlsStarted_ && dtls && state_ == State::Disconnected) {
                changeState(State::Connected);  // the path came back
            }
            break;
        }
        case IceTransport::State::Failed:
            changeState(State::Failed);
            break;
        case IceTransport::State::Disconnected:
            changeState(State::Disconnected);
            break;
        default:
            break;
    }
}

// Under mutex_ this only collects the tracks to open and creates sctp_; opening and starting
// follow after the lock is released. remote_ is set by now, because setRemoteDescription() stores
// it together with dtls_.
void PeerConnectionCore::onDtlsDone(bool ok) {
    if (!ok)
        return changeState(State::Failed);
    std::vector<shared_ptr<TrackCore>> open;
    shared_ptr<SctpTransport> sctp;
    shared_ptr<DtlsSrtpTransport> dtls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dtls = dtls_;
        for (const auto& t : tracks_) {
            // A track opens when the answer accepted its section and wants to receive it.
            for (const auto& e : DescriptionAccess::entries(*remote_)) {
                // The direction is the peer's view: with recvonly or sendrecv in the answer the
                // track opens, with sendonly it stays closed, as does a section refused with port
                // 0.
                auto dir = e.direction();
                if (e.mid() == t->description().mid() && DescriptionAccess::port(e) != 0 &&
                    dir != Description::Direction::Inactive && dir != Description::Direction::SendOnly) {
                    open.push_back(t);
                }
            }
        }
        for (const auto& e : DescriptionAccess::entries(*remote_)) {
            if (e.type() != "application" || DescriptionAccess::port(e) == 0 || channels_.empty())
                continue;
            int remotePort = 5000;
            // atoi() yields 0 for text that is no number, so "abc", 0 and 70000 all fall back to
            // 5000 below, as does a missing attribute.
            if (auto p = DescriptionAccess::attribute(e, "sctp-port"))
                remotePort = std::atoi(p->c_str());
            SctpTransport::Callbacks callbacks;
            weak_ptr<DtlsSrtpTransport> weakDtls = dtls;
            callbacks.sendDtls = [weakDtls](const byte* data, size_t size) {
                auto d = weakDtls.lock();
                return d && d->sendData(data, size);
            };
            // Mirrors the role choice in setRemoteDescription(). The transport numbers its streams
            // by it, so a mismatch would let both ends pick the same ids.
            bool dtlsClient = remote_->role() != Description::Role::Active;
            sctp_ = std::make_shared<SctpTransport>(
                dtlsClient, 5000, uint16_t(remotePort > 0 && remotePort < 65536 ? remotePort : 5000),
                std::move(callbacks));
            sctp = sctp_;
            break;
        }
    }
    changeState(State::Connected);
    for (const auto& t : open)
        t->open(dtls);
    if (sctp) {
        sctp->start();
        std::vector<shared_ptr<DataChannelCore>> channels;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            channels = channels_;
        }
        for (const auto& c : channels)
            sctp->addChannel(c);
    }
}

void PeerConnectionCore::onRtcp(const byte* data, size_t size) {
    auto feedback = parseRtcp(data, size);
    if (feedback.malformed)
        RTC_LOG(Debug, "Malformed RTCP from the peer, read up to the fault");
    RTC_LOG(Verbose, "RTCP from the peer: %zu NACKs, %zu key frame requests, %zu report blocks",
            feedback.nacks.size(), feedback.keyframeRequests.size(), feedback.reportedSsrcs.size());
    // Collects the SSRCs from reports, NACKs and key frame requests in one list. A packet with a
    // report on SSRC 10 and a NACK for 20 reaches the open tracks of both, and a track named twice
    // gets it once.
    std::vector<uint32_t> ssrcs = feedback.reportedSsrcs;
    for (const auto& n : feedback.nacks)
        ssrcs.push_back(n.mediaSsrc);
    ssrcs.insert(ssrcs.end(), feedback.keyframeRequests.begin(), feedback.keyframeRequests.end());
    std::vector<shared_ptr<TrackCore>> tracks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tracks = tracks_;
    }
    for (const auto& t : tracks) {
        bool concerned = false;
        for (auto s : ssrcs)
            concerned = concerned || t->hasSsrc(s);
        if (concerned && t->isOpen())
            t->incoming(binary(data, data + size));
    }
}

void PeerConnectionCore::onDtlsData(const byte* data, size_t size) {
    shared_ptr<SctpTransport> sctp;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sctp = sctp_;
    }
    if (sctp)
        sctp->incoming(data, size);
}

// Stops the layers from the top down, with ICE last, so that each still has the one below it while
// it stops. The pointers are copied first and the stops run without mutex_, which callbacks such
// as onRtcp() and onDtlsData() take.
void PeerConnectionCore::close() {
    if (closed_.exchange(true))
        return;
    std::vector<shared_ptr<TrackCore>> tracks;
    std::vector<shared_ptr<DataChannelCore>> channels;
    shared_ptr<SctpTransport> sctp;
    shared_ptr<DtlsSrtpTransport> dtls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tracks = tracks_;
        channels = channels_;
        sctp = sctp_;
        dtls = dtls_;
    }
    for (const auto& c : channels)
        c->close();
    if (sctp)
        sctp->stop();
    for (const auto& t : tracks)
        t->close();
    if (dtls)
        dtls->stop();
    if (ice_)
        ice_->stop();
    // Only the call that turns the state into Closed reports it, so the callback sees Closed at
    // most once, from here or from the DTLS closed callback.
    State previous = state_.exchange(State::Closed);
    auto self = weak_from_this().lock();  // none when the constructor failed
    if (previous != State::Closed && self) {
        // The last callback; then the callbacks go, which ends any cycle through their captures.
        postCallback([self] {
            std::function<void(State)> cb;
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                cb = std::move(self->stateCallback_);
                self->stateCallback_ = nullptr;
                self->gatheringCallback_ = nullptr;
            }
            if (cb)
                cb(State::Closed);
        });
    }
}

}  // namespace impl

PeerConnection::PeerConnection() : PeerConnection(Configuration()) {}

// init() follows as a second step because it needs the shared_ptr that make_shared() has just set
// up.
PeerConnection::PeerConnection(Configuration config)
    : core_(std::make_shared<impl::PeerConnectionCore>(std::move(config))) {
    core_->init();
}

// Closes while core_ is still owned, so close() can lock a shared_ptr and post the final state;
// tasks already posted keep the core alive until they have run.
PeerConnection::~PeerConnection() {
    core_->close();
}

void PeerConnection::close() {
    core_->close();
}
PeerConnection::State PeerConnection::state() const {
    return core_->state();
}
PeerConnection::GatheringState PeerConnection::gatheringState() const {
    return core_->gatheringState();
}
optional<Description> PeerConnection::localDescription() const {
    return core_->localDescription();
}
optional<Description> PeerConnection::remoteDescription() const {
    return core_->remoteDescription();
}
void PeerConnection::setLocalDescription(Description::Type type, LocalDescriptionInit init) {
    core_->setLocalDescription(type, init);
}
void PeerConnection::setRemoteDescription(Description description) {
    core_->setRemoteDescription(std::move(description));
}
shared_ptr<Track> PeerConnection::addTrack(Description::Media description) {
    return std::make_shared<Track>(core_->addTrack(std::move(description)));
}
shared_ptr<DataChannel> PeerConnection::createDataChannel(string label, DataChannelInit init) {
    return std::make_shared<DataChannel>(core_->createDataChannel(std::move(label), std::move(init)));
}
void PeerConnection::onStateChange(std::function<void(State)> callback) {
    core_->onStateChange(std::move(callback));
}
void PeerConnection::onGatheringStateChange(std::function<void(GatheringState)> callback) {
    core_->onGatheringStateChange(std::move(callback));
}

std::ostream& operator<<(std::ostream& out, PeerConnection::State state) {
    return out << impl::stateText(state);
}
std::ostream& operator<<(std::ostream& out, PeerConnection::GatheringState state) {
    return out << impl::gatheringText(state);
}

}  // namespace rtc
