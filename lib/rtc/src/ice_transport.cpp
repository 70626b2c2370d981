/*
 * Drives one libnice agent from creation to teardown and moves datagrams through it. Work on the
 * agent goes to the GLib thread through runOnGlib, and the agent's signals come back there through
 * static functions that receive the object as user data. Sends are the exception: they run on the
 * caller's thread under a shared lock, either straight to the selected UDP socket or through the
 * agent. A new selected pair or a connected state refreshes that direct path. stop() first shuts
 * out senders, then detaches the callbacks, and only then lets the agent go.
 */
#include "ice_transport.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <stdexcept>

#include "c_callback.hpp"
#include "glib_loop.hpp"
#include "log.hpp"

namespace rtc::impl {
namespace {

// IPv4 addresses of the interfaces that are up; loopback only when there is nothing else.
std::vector<std::string> hostAddresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (auto* i = list; i; i = i->ifa_next) {
            // An interface without an address is listed with a null ifa_addr, so that test must
            // come before the family is read.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
                continue;
            if (i->ifa_flags & IFF_LOOPBACK)
                continue;
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            out.emplace_back(text);
        }
        freeifaddrs(list);
    }
    // This also covers a failed getifaddrs, so the agent always gets at least one address to try.
    if (out.empty())
        out.emplace_back("127.0.0.1");
    return out;
}

// Returns the first IPv4 address of the host as text, or an empty string when there is none. The
// lookup can block for as long as the system resolver takes.
std::string resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the same address would be listed once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return {};
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(result);
    return text;
}

}  // namespace

IceTransport::IceTransport(const Configuration& config, Callbacks callbacks)
    : callbacks_(std::move(callbacks)), relayOnly_(config.iceTransportPolicy == TransportPolicy::Relay) {
    // Names are resolved here, on the caller's thread, not on the shared GLib thread.
    struct Server {
        IceServer server;
        std::string address;
    };
    // Each server is kept with its resolved address, because the agent is given address text and
    // not names. One that does not resolve is left out, and the others still serve.
    std::vector<Server> servers;
    for (const auto& s : config.iceServers) {
        auto address = resolve(s.hostname);
        if (address.empty()) {
            RTC_LOG(Warning, "ICE server %s not resolved, skipped", s.hostname.c_str());
            continue;
        }
        servers.push_back({s, address});
    }
    // The lambda may capture locals by reference because runOnGlib does not return before it has
    // run. An exception thrown inside reaches the constructor's caller.
    runOnGlib([&] {
        // Consent freshness: a viewer that vanishes without a word fails the connection in seconds
        // instead of keeping it open for ever.
        agent_ = nice_agent_new_full(glibContext(), NICE_COMPATIBILITY_RFC5245,
                                     NICE_AGENT_OPTION_CONSENT_FRESHNESS);
        g_object_set(G_OBJECT(agent_), "controlling-mode", TRUE, "ice-tcp", FALSE, "upnp", FALSE,
                     "force-relay", relayOnly_ ? TRUE : FALSE, nullptr);
        for (const auto& address : hostAddresses()) {
            NiceAddress a;
            nice_address_init(&a);
            if (nice_address_set_from_string(&a, address.c_str()))
                nice_agent_add_local_address(agent_, &a);
        }
        // The stream id is needed by the port range, relay, receive and credential calls below, so
        // the stream comes first. An id of 0 means failure.
        stream_ = nice_agent_add_stream(agent_, 1);
        if (!stream_)
            throw std::runtime_error("ICE stream creation failed");
        // The range has to be set before gathering, which is when the local sockets are bound.
        nice_agent_set_port_range(agent_, stream_, 1, config.portRangeBegin, config.portRangeEnd);
        bool stunSet = false;
        for (const auto& [s, address] : servers) {
            if (s.type == IceServer::Type::Stun) {
                if (stunSet) {
                    RTC_LOG(Info, "ICE agent takes one STUN server, %s unused", s.hostname.c_str());
                    continue;
                }
                // The call is variadic, so the port is passed as the guint that the property is
                // read as, and the null pointer ends the list.
                g_object_set(G_OBJECT(agent_), "stun-server", address.c_str(), "stun-server-port",
                             guint(s.port), nullptr);
                stunSet = true;
            } else {
                // Any relay type other than TCP and TLS falls back to UDP. Unlike STUN, several
                // relays can be registered on the same component.
                auto type = s.relayType == IceServer::RelayType::TurnTcp   ? NICE_RELAY_TYPE_TURN_TCP
                            : s.relayType == IceServer::RelayType::TurnTls ? NICE_RELAY_TYPE_TURN_TLS
                                                                           : NICE_RELAY_TYPE_TURN_UDP;
                nice_agent_set_relay_info(agent_, stream_, 1, address.c_str(), s.port, s.username.c_str(),
                                          s.password.c_str(), type);
            }
        }
        // The handlers are connected before gather() can be called, so no signal of the gathering
        // is missed. All get this as a raw pointer, which is why stop() must disconnect them
        // before the object goes away.
        g_signal_connect(G_OBJECT(agent_), "candidate-gathering-done", G_CALLBACK(onGatheringDone), this);
        g_signal_connect(G_OBJECT(agent_), "component-state-changed", G_CALLBACK(onComponentState), this);
        g_signal_connect(G_OBJECT(agent_), "new-selected-pair-full", G_CALLBACK(onSelectedPair), this);
        nice_agent_attach_recv(agent_, stream_, 1, glibContext(), onRecv, this);
        gchar *ufrag = nullptr, *pwd = nullptr;
        // The credentials are copied into members once, so ufrag() and pwd() need no trip to the
        // GLib thread. The strings returned by the agent are ours to free.
        nice_agent_get_local_credentials(agent_, stream_, &ufrag, &pwd);
        ufrag_ = ufrag ? ufrag : "";
        pwd_ = pwd ? pwd : "";
        g_free(ufrag);
        g_free(pwd);
    });
}

IceTransport::~IceTransport() {
    stop();
}

void IceTransport::gather() {
    runOnGlib([this] {
        // When gathering cannot start, no completion signal will follow, so the gathered callback
        // is called from here and whoever waits for it goes on with what there is.
        if (!stopped_ && !nice_agent_gather_candidates(agent_, stream_)) {
            RTC_LOG(Error, "ICE gathering could not start");
            if (callbacks_.gathered)
                callbacks_.gathered();
        }
    });
}

std::vector<std::string> IceTransport::localCandidates() {
    std::vector<std::string> out;
    runOnGlib([&] {
        // After stop() the stream is gone from the agent, so the result stays empty.
        if (stopped_)
            return;
        GSList* list = nice_agent_get_local_candidates(agent_, stream_, 1);
        for (GSList* i = list; i; i = i->next) {
            auto* candidate = static_cast<NiceCandidate*>(i->data);
            // The agent's list is filtered here too, so a relay-only policy never gives host or
            // reflexive addresses to the peer.
            if (relayOnly_ && candidate->type != NICE_CANDIDATE_TYPE_RELAYED)
                continue;
            gchar* sdp = nice_agent_generate_local_candidate_sdp(agent_, candidate);
            std::string text = sdp ? sdp : "";
            g_free(sdp);
            // libnice writes a whole SDP attribute line. The "a=" is cut here, and setRemote()
            // puts it back before parsing.
            if (text.rfind("a=", 0) == 0)
                text.erase(0, 2);
            if (!text.empty())
                out.push_back(text);
        }
        g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    });
    return out;
}

void IceTransport::setRemote(const std::string& ufrag, const std::string& pwd,
                             const std::vector<std::string>& candidates) {
    runOnGlib([&] {
        if (stopped_)
            return;
        // The credentials go in before the candidates, since connectivity checks towards the peer
        // are authenticated with them.
        nice_agent_set_remote_credentials(agent_, stream_, ufrag.c_str(), pwd.c_str());
        GSList* list = nullptr;
        for (const auto& text : candidates) {
            std::string line = "a=" + text;
            NiceCandidate* c = nice_agent_parse_remote_candidate_sdp(agent_, stream_, line.c_str());
            if (!c) {
                RTC_LOG(Info, "Remote candidate skipped: %.120s", text.c_str());
                continue;
            }
            if (c->component_id != 1) {
                nice_candidate_free(c);
                continue;  // RTCP candidates are not used: RTCP is multiplexed
            }
            list = g_slist_append(list, c);
        }
        if (list)
            nice_agent_set_remote_candidates(agent_, stream_, 1, list);
        // The list and its candidates still belong to this function after the call above, so both
        // are freed here. An empty list is a null pointer, which is accepted.
        g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    });
}

// A batch of one, so single sends obey the same locking and state checks as batches.
bool IceTransport::send(const byte* data, size_t size) {
    Datagram one{data, size};
    return sendBatch(&one, 1) == 1;
}

size_t IceTransport::sendBatch(const Datagram* datagrams, size_t count) {
    // Senders share the lock and can run side by side. stop() and updateDirectPath() take it
    // exclusively, so neither the descriptor nor the agent is taken away during a send.
    std::shared_lock<std::shared_mutex> lock(sendMutex_);
    if (stopped_ || !connected_ || count == 0)
        return 0;
    return direct_.fd >= 0 ? sendDirect(datagrams, count) : sendThroughAgent(datagrams, count);
}

// Called by sendBatch() with sendMutex_ held shared. Each round packs up to 64 datagrams into
// messages, sends them with one sendmmsg and advances done by the datagrams those messages held.
size_t IceTransport::sendDirect(const Datagram* datagrams, size_t count) {
    constexpr size_t kChunk = 64, kMaxSegmented = 65000;
    mmsghdr headers[kChunk];
    iovec vectors[kChunk];
    size_t segments[kChunk];  // datagrams in each message
    alignas(cmsghdr) char controls[kChunk][CMSG_SPACE(sizeof(uint16_t))];
    size_t done = 0;
    while (done < count) {
        // A run of equal datagrams (a shorter one may end it) is one message that the kernel cuts
        // into the same datagrams again (UDP_SEGMENT): one trip down the stack instead of many.
        const bool gso = gso_;
        size_t messages = 0;
        for (size_t i = 0; done + i < count && i < kChunk; ++i) {
            const Datagram& d = datagrams[done + i];
            // Every datagram gets its own vector, also when it joins the message before it. The
            // vectors of a run are therefore adjacent, and msg_iov with a longer msg_iovlen covers
            // them.
            vectors[i] = {const_cast<byte*>(d.data), d.size};
            if (gso && messages > 0) {
                msghdr& last = headers[messages - 1].msg_hdr;
                size_t segment = last.msg_iov[0].iov_len;
                // Only the last piece of a segmented message may be short, so a shorter datagram
                // closes the run. Sizes 1200, 1200, 700, 1200 give one message of three datagrams
                // and one of a single datagram.
                bool ended = last.msg_iov[last.msg_iovlen - 1].iov_len < segment;
                // The bound keeps a message below the largest UDP payload. With 1200-byte
                // datagrams 54 fit (64800 bytes) and the next would make 66000, so a full round of
                // 64 becomes messages of 54 and 10.
                if (!ended && d.size <= segment && segment * (last.msg_iovlen + 1) <= kMaxSegmented) {
                    ++last.msg_iovlen;
                    ++segments[messages - 1];
                    continue;
                }
            }
            headers[messages] = {};
            headers[messages].msg_hdr.msg_name = &direct_.peer;
            headers[messages].msg_hdr.msg_namelen = direct_.peerLength;
            headers[messages].msg_hdr.msg_iov = &vectors[i];
            headers[messages].msg_hdr.msg_iovlen = 1;
            segments[messages++] = 1;
        }
        // The segment size is attached in a second pass, when the length of each run is known. A
        // message with a single datagram goes out plain.
        for (size_t m = 0; m < messages; ++m) {
            msghdr& h = headers[m].msg_hdr;
            if (h.msg_iovlen < 2)
                continue;
            h.msg_control = controls[m];
            h.msg_controllen = sizeof controls[m];
            cmsghdr* c = CMSG_FIRSTHDR(&h);
            c->cmsg_level = SOL_UDP;
            c->cmsg_type = UDP_SEGMENT;
            c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
            // The size fits 16 bits: a message of two or more segments is at most 65000 bytes, so
            // a segment is at most 32500.
            uint16_t segment = uint16_t(h.msg_iov[0].iov_len);
            std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
        }
        int sent = sendmmsg(direct_.fd, headers, unsigned(messages), MSG_DONTWAIT);
        // Nothing was sent and done has not moved, so the next round builds the same messages
        // again.
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return done;  // the socket is full: the rest is lost, as with single sends
        // sendmmsg returns an error only when its first message fails, so segments[0] tells
        // whether the refused message was a segmented one.
        if (sent < 0 && segments[0] > 1 &&
            (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT || errno == EOPNOTSUPP)) {
            gso_ = false;  // this kernel or device does not segment: one datagram a message
            continue;
        }
        // A message that fails for another reason is skipped; the ones after it still go.
        size_t through = sent > 0 ? size_t(sent) : 1;
        // Messages are turned back into datagrams. With messages of 54 and 10 and only the first
        // sent, done grows by 54 and the next round starts at the remaining 10.
        for (size_t m = 0; m < through; ++m)
            done += segments[m];
    }
    return count;
}

// The path for relayed pairs, and for any time no direct socket is known. 100 datagrams go as 64
// and 36. If the agent takes only part of a chunk, the next round starts at the first one it left.
size_t IceTransport::sendThroughAgent(const Datagram* datagrams, size_t count) {
    constexpr size_t kChunk = 64;
    NiceOutputMessage messages[kChunk];
    GOutputVector vectors[kChunk];
    size_t done = 0;
    while (done < count) {
        size_t n = std::min(kChunk, count - done);
        for (size_t i = 0; i < n; ++i) {
            vectors[i] = {datagrams[done + i].data, datagrams[done + i].size};
            messages[i] = {&vectors[i], 1};
        }
        GError* error = nullptr;
        gint sent =
            nice_agent_send_messages_nonblocking(agent_, stream_, 1, messages, guint(n), nullptr, &error);
        if (error)
            g_error_free(error);
        // Zero or a negative result means the agent takes nothing now. Trying again would spin, so
        // the rest is dropped and the number sent so far is returned.
        if (sent <= 0)
            return done;
        done += size_t(sent);
    }
    return count;
}

// Builds the new path completely before taking the lock, so senders wait only for the swap. If the
// pair is missing, relayed or not UDP, the path stays empty with fd -1 and sends fall back to the
// agent.
void IceTransport::updateDirectPath() {
    DirectPath path;
    NiceCandidate *local = nullptr, *remote = nullptr;
    if (!stopped_ && nice_agent_get_selected_pair(agent_, stream_, 1, &local, &remote) &&
        local->transport == NICE_CANDIDATE_TRANSPORT_UDP && local->type != NICE_CANDIDATE_TYPE_RELAYED) {
        path.socket = nice_agent_get_selected_socket(agent_, stream_, 1);
        if (path.socket) {
            path.fd = g_socket_get_fd(path.socket);
            // The length has to match the address family, since the storage is larger than either
            // kind of address.
            path.peerLength =
                nice_address_ip_version(&remote->addr) == 6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
            nice_address_copy_to_sockaddr(&remote->addr, reinterpret_cast<sockaddr*>(&path.peer));
        }
    }
    {
        std::unique_lock<std::shared_mutex> lock(sendMutex_);
        std::swap(direct_, path);
    }
    // After the swap this is the previous socket. It is released only now, when no sender can
    // still be using its descriptor.
    if (path.socket)
        g_object_unref(path.socket);
}

void IceTransport::stop() {
    {
        // Taking the lock exclusively waits for sends in progress, and later ones see stopped_. It
        // is released before the hand-over below: the GLib thread may be waiting for it in
        // updateDirectPath(), and holding it would block both threads.
        std::unique_lock<std::shared_mutex> lock(sendMutex_);
        // The exchange lets one call do the teardown, so the destructor returns at once after an
        // explicit stop().
        if (stopped_.exchange(true))
            return;
    }
    runOnGlib([this] {
        DirectPath gone;
        std::swap(gone, direct_);  // no send runs: stopped_ is set
        if (gone.socket)
            g_object_unref(gone.socket);
        // Receiving and signals are detached before the stream is removed, so nothing the agent
        // does while closing reaches this object.
        nice_agent_attach_recv(agent_, stream_, 1, glibContext(), nullptr, nullptr);
        g_signal_handlers_disconnect_by_data(G_OBJECT(agent_), this);
        nice_agent_remove_stream(agent_, stream_);
        // Closed asynchronously (TURN allocations are released) and freed when that is done; never
        // inside this call, which may run within one of the agent's own callbacks.
        nice_agent_close_async(
            agent_, [](GObject* agent, GAsyncResult*, gpointer) { g_object_unref(agent); }, nullptr);
    });
}

void IceTransport::onRecv(NiceAgent*, guint, guint, guint len, gchar* buf, gpointer self) {
    auto* t = static_cast<IceTransport*>(self);
    guardCallback("ICE receive", [&] {
        if (!t->stopped_ && t->callbacks_.recv)
            t->callbacks_.recv(reinterpret_cast<const byte*>(buf), len);
    });
}

void IceTransport::onSelectedPair(NiceAgent*, guint, guint, NiceCandidate*, NiceCandidate*, gpointer self) {
    auto* t = static_cast<IceTransport*>(self);
    guardCallback("ICE selected pair", [&] {
        if (!t->stopped_)
            t->updateDirectPath();
    });
}

void IceTransport::onGatheringDone(NiceAgent*, guint, gpointer self) {
    auto* t = static_cast<IceTransport*>(self);
    guardCallback("ICE gathering", [&] {
        if (!t->stopped_ && t->callbacks_.gathered)
            t->callbacks_.gathered();
    });
}

void IceTransport::onComponentState(NiceAgent*, guint, guint, guint state, gpointer self) {
    guardCallback("ICE state", [&] { static_cast<IceTransport*>(self)->componentState(state); });
}

// Maps the agent's component states to the transport's own. States without a case are not
// reported.
void IceTransport::componentState(guint state) {
    if (stopped_ || !callbacks_.state)
        return;
    RTC_LOG(Debug, "ICE component state %s", nice_component_state_to_string(NiceComponentState(state)));
    switch (state) {
        case NICE_COMPONENT_STATE_CONNECTING:
            callbacks_.state(State::Connecting);
            break;
        // Both states are reported as Connected, so the callback can see it twice in a row.
        case NICE_COMPONENT_STATE_CONNECTED:
        case NICE_COMPONENT_STATE_READY:
            // The path is chosen before connected_ opens the gate in sendBatch(), and both are in
            // place before the callback, which may start sending at once.
            updateDirectPath();
            connected_ = true;
            callbacks_.state(State::Connected);
            break;
        case NICE_COMPONENT_STATE_FAILED:
            connected_ = false;
            callbacks_.state(State::Failed);
            break;
        case NICE_COMPONENT_STATE_DISCONNECTED:
            // A disconnect is reported only after a connection. One that comes before connecting,
            // or after a failure has cleared the flag, is dropped.
            if (connected_.exchange(false))
                callbacks_.state(State::Disconnected);
            break;
        default:
            break;
    }
}

}  // namespace rtc::impl
