// ICE on libnice: one stream, one component (RTP and RTCP multiplexed, everything bundled).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nice/agent.h>
#include <sys/socket.h>

#include "datagram.hpp"
#include "rtc/common.hpp"
#include "rtc/configuration.hpp"

namespace rtc::impl {

class IceTransport {
  public:
    enum class State { New, Connecting, Connected, Failed, Disconnected };
    struct Callbacks {
        std::function<void(State)> state;               // on the GLib thread
        std::function<void()> gathered;                 // likewise
        std::function<void(const byte*, size_t)> recv;  // likewise, every packet that is no STUN
    };

    // The agent is the controlling one: we always make the offer.
    IceTransport(const Configuration& config, Callbacks callbacks);
    ~IceTransport();

    void gather();
    std::string ufrag() const { return ufrag_; }
    std::string pwd() const { return pwd_; }
    // "candidate:..." texts; relays only when the policy says so.
    std::vector<std::string> localCandidates();
    // Bad candidate texts are skipped with a log line.
    void setRemote(const std::string& ufrag, const std::string& pwd,
                   const std::vector<std::string>& candidates);
    bool send(const byte* data, size_t size);
    // The datagrams in order, in as few system calls as the path allows; the number sent. A
    // datagram the socket cannot take now is dropped, as a single send drops it.
    size_t sendBatch(const Datagram* datagrams, size_t count);
    // No callback runs after it returns.
    void stop();

  private:
    static void onRecv(NiceAgent*, guint, guint, guint len, gchar* buf, gpointer self);
    static void onGatheringDone(NiceAgent*, guint, gpointer self);
    static void onComponentState(NiceAgent*, guint, guint, guint state, gpointer self);
    void componentState(guint state);
    static void onSelectedPair(NiceAgent*, guint, guint, NiceCandidate*, NiceCandidate*, gpointer self);
    // On the GLib thread: the selected pair's own UDP socket and the peer's address, so that media
    // goes out with sendmmsg; none for a relayed pair, which libnice's send path wraps.
    void updateDirectPath();
    size_t sendDirect(const Datagram* datagrams, size_t count);
    size_t sendThroughAgent(const Datagram* datagrams, size_t count);

    struct DirectPath {
        GSocket* socket = nullptr;  // a reference of ours, so the descriptor stays valid
        int fd = -1;
        sockaddr_storage peer{};
        socklen_t peerLength = 0;
    };

    Callbacks callbacks_;
    NiceAgent* agent_ = nullptr;
    guint stream_ = 0;
    bool relayOnly_;
    std::string ufrag_, pwd_;
    std::shared_mutex sendMutex_;  // stop() waits for sends in progress; guards direct_
    DirectPath direct_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> gso_{true};  // the kernel segments UDP for us until it refuses
};

}  // namespace rtc::impl
