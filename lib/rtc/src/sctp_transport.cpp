/*
 * Carries data channels over one SCTP association whose packets travel inside DTLS. start() opens
 * a usrsctp socket addressed by a registry id; outgoing packets leave through conn_output() and
 * output(), incoming ones enter through incoming() and surface as upcalls, which readAll() turns
 * into messages and notifications. Channels added before the association is up wait for
 * onConnected(), then get a stream each. Users of the socket hold socketMutex_ shared and stop()
 * holds it exclusively, while mutex_ guards the channel tables.
 */
#include "sctp_transport.hpp"

#include <usrsctp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <shared_mutex>

#include "c_callback.hpp"
#include "datachannel_core.hpp"
#include "log.hpp"
#include "rtcp.hpp"

namespace rtc::impl {
namespace {

// Payload protocol identifiers of WebRTC data channels.
enum : uint32_t {
    PpidControl = 50,
    PpidString = 51,
    PpidBinary = 53,
    PpidStringEmpty = 56,
    PpidBinaryEmpty = 57
};
enum : uint8_t { DcepAck = 0x02, DcepOpen = 0x03 };
// Binds both directions: send() throws above it, and readAll() drops a message that grows beyond
// it.
constexpr size_t kMaxMessageSize = 262144;

// usrsctp knows associations by an address pointer; ours is an id looked up here.
std::mutex g_registryMutex;
// Call with g_registryMutex held. The map is allocated and never freed, so a late usrsctp callback
// at exit still finds it valid.
std::map<uintptr_t, weak_ptr<SctpTransport>>& registry() {
    static auto* map = new std::map<uintptr_t, weak_ptr<SctpTransport>>();
    return *map;
}
// Starts at 1, so that no transport gets an id that turns into a null address. Guarded by
// g_registryMutex.
uintptr_t g_nextId = 1;

// Returns a strong pointer, so the transport outlives the callback that asked for it, or null once
// stop() has removed the id or the owner is gone.
shared_ptr<SctpTransport> lookup(uintptr_t id) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = registry().find(id);
    return it == registry().end() ? nullptr : it->second.lock();
}

int conn_output(void* addr, void* buffer, size_t length, uint8_t, uint8_t) {
    return guardCallback("SCTP output", -1, [&] {
        auto transport = lookup(reinterpret_cast<uintptr_t>(addr));
        return transport ? transport->output(buffer, length) : -1;
    });
}

void initUsrsctpOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        usrsctp_init(0, conn_output, nullptr);
        usrsctp_sysctl_set_sctp_ecn_enable(0);
        // The limits on retransmits and lifetime that sendRaw() sets depend on this partial
        // reliability extension.
        usrsctp_sysctl_set_sctp_pr_enable(1);
        usrsctp_sysctl_set_sctp_delayed_sack_time_default(20);
    });
}

// Holds the socket open while it is in use. usrsctp calls back from within its own calls (an
// upcall inside usrsctp_conninput, say): a nested use on one thread takes no second lock.
thread_local int t_socketDepth = 0;
class SocketUse {
  public:
    // With wait false it gives up when the lock is not free at once, so the caller must test the
    // object. A nested use leaves mutex_ null and only the outermost unlocks; locking a
    // shared_mutex again on the same thread is undefined and could hang behind a waiting stop().
    SocketUse(std::shared_mutex& mutex, bool wait) {
        if (t_socketDepth > 0) {
            ok_ = true;
        } else if (wait) {
            mutex.lock_shared();
            ok_ = true;
            mutex_ = &mutex;
        } else if (mutex.try_lock_shared()) {
            ok_ = true;
            mutex_ = &mutex;
        }
        if (ok_)
            ++t_socketDepth;
    }
    ~SocketUse() {
        if (!ok_)
            return;
        --t_socketDepth;
        if (mutex_)
            mutex_->unlock_shared();
    }
    SocketUse(const SocketUse&) = delete;
    SocketUse& operator=(const SocketUse&) = delete;
    explicit operator bool() const { return ok_; }

  private:
    bool ok_ = false;
    std::shared_mutex* mutex_ = nullptr;
};

void upcall(struct socket*, void* arg, int) {
    guardCallback("SCTP upcall", [arg] {
        if (auto transport = lookup(reinterpret_cast<uintptr_t>(arg)))
            transport->handleUpcall();
    });
}

}  // namespace

// The DTLS client numbers its streams 0, 2, 4 and the server 1, 3, 5, so both ends can open
// channels at the same time without choosing the same id.
SctpTransport::SctpTransport(bool dtlsClient, uint16_t localPort, uint16_t remotePort, Callbacks callbacks)
    : localPort_(localPort),
      remotePort_(remotePort),
      callbacks_(std::move(callbacks)),
      nextStream_(dtlsClient ? 0 : 1) {
    initUsrsctpOnce();
    std::lock_guard<std::mutex> lock(g_registryMutex);
    id_ = g_nextId++;
}

SctpTransport::~SctpTransport() {
    stop();
}

// Needs a shared_ptr owner, since the registry stores weak_from_this(). The entry is made before
// the socket exists, because callbacks find the transport only through it. Failures are logged,
// not returned, and no channel opens after one.
void SctpTransport::start() {
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        registry()[id_] = weak_from_this();
    }
    void* addr = reinterpret_cast<void*>(id_);
    usrsctp_register_address(addr);
    socket_ = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
    if (!socket_) {
        RTC_LOG(Error, "SCTP socket creation failed: %s", strerror(errno));
        return;
    }
    usrsctp_set_non_blocking(socket_, 1);
    usrsctp_set_upcall(socket_, upcall, addr);
    int on = 1;
    // SCTP_RECVRCVINFO makes usrsctp_recvv() fill in the stream id and PPID that receive() needs.
    usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_RECVRCVINFO, &on, sizeof on);
    usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_NODELAY, &on, sizeof on);
    linger lingerOption{1, 0};  // close aborts at once
    usrsctp_setsockopt(socket_, SOL_SOCKET, SO_LINGER, &lingerOption, sizeof lingerOption);
    sctp_assoc_value reset{};
    reset.assoc_id = SCTP_ALL_ASSOC;
    reset.assoc_value = SCTP_ENABLE_RESET_STREAM_REQ;
    usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, &reset, sizeof reset);
    // An association change leads to onConnected(), a stream reset by the peer to the closing of a
    // channel; without these events neither would be noticed.
    for (uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
        sctp_event event{};
        event.se_assoc_id = SCTP_ALL_ASSOC;
        event.se_on = 1;
        event.se_type = type;
        usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_EVENT, &event, sizeof event);
    }
    sctp_initmsg init{};
    init.sinit_num_ostreams = 1024;
    init.sinit_max_instreams = 1024;
    usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_INITMSG, &init, sizeof init);

    sockaddr_conn local{};
    local.sconn_family = AF_CONN;
    local.sconn_port = htons(localPort_);
    local.sconn_addr = addr;
    if (usrsctp_bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        RTC_LOG(Error, "SCTP bind failed: %s", strerror(errno));
        return;
    }
    // The remote address differs from the local one only in its port. There is no listen step, as
    // SCTP lets both ends connect at once. On the non-blocking socket EINPROGRESS is the normal
    // result, and success is announced later by SCTP_COMM_UP.
    sockaddr_conn remote = local;
    remote.sconn_port = htons(remotePort_);
    if (usrsctp_connect(socket_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
        errno != EINPROGRESS) {
        RTC_LOG(Error, "SCTP connect failed: %s", strerror(errno));
    }
}

// The order matters. stopped_ turns away new users, erasing the id makes later callbacks find
// nothing, and the exclusive lock waits for users that got in earlier. Those that wait for the
// lock meanwhile test stopped_ and socket_ once they hold it.
void SctpTransport::stop() {
    if (stopped_.exchange(true))
        return;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        registry().erase(id_);
    }
    std::unique_lock<std::shared_mutex> closing(socketMutex_);  // waits for uses in progress
    if (socket_) {
        usrsctp_set_upcall(socket_, nullptr, nullptr);
        usrsctp_shutdown(socket_, SHUT_RDWR);
        usrsctp_close(socket_);
        socket_ = nullptr;
    }
    usrsctp_deregister_address(reinterpret_cast<void*>(id_));
    partial_.clear();  // no upcall runs any more
    dropping_ = false;
    closing.unlock();
    // The channels are taken out of the table first and told after both locks are free, since
    // closedByPeer() may call back into this transport.
    std::map<uint16_t, weak_ptr<DataChannelCore>> channels;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channels.swap(channels_);
        waiting_.clear();
    }
    for (auto& [stream, weak] : channels) {
        if (auto c = weak.lock())
            c->closedByPeer();
    }
}

int SctpTransport::output(const void* data, size_t length) {
    if (stopped_)
        return -1;
    return callbacks_.sendDtls(static_cast<const byte*>(data), length) ? 0 : -1;
}

void SctpTransport::incoming(const byte* data, size_t size) {
    SocketUse use(socketMutex_, true);
    if (stopped_ || !socket_)
        return;
    usrsctp_conninput(reinterpret_cast<void*>(id_), data, size, 0);
}

// connected_ is tested under mutex_, and onConnected() sets it before taking the same mutex to
// empty waiting_. So a channel is either queued in time to be picked up there, or sees the flag
// and is opened here.
void SctpTransport::addChannel(shared_ptr<DataChannelCore> channel) {
    channel->attach(shared_from_this());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_) {
            waiting_.push_back(channel);
            return;
        }
    }
    openChannel(channel);
}

void SctpTransport::onConnected() {
    if (connected_.exchange(true))
        return;
    RTC_LOG(Info, "SCTP association up");
    std::vector<weak_ptr<DataChannelCore>> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting.swap(waiting_);
    }
    for (auto& w : waiting) {
        if (auto c = w.lock())
            openChannel(c);
    }
}

// The channel enters channels_ before the request goes out, so that an early reply finds it. A
// negotiated channel is open at once; any other opens when receive() sees the acknowledgement or
// the first data.
void SctpTransport::openChannel(const shared_ptr<DataChannelCore>& channel) {
    uint16_t stream;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto fixed = channel->stream()) {
            stream = *fixed;
        } else {
            // Steps by 2 to keep the parity of this side. If a channel with a fixed id holds 0 and
            // nextStream_ is 0, the new channel gets 2 and nextStream_ becomes 4.
            while (channels_.count(nextStream_))
                nextStream_ = uint16_t(nextStream_ + 2);
            stream = nextStream_;
            nextStream_ = uint16_t(nextStream_ + 2);
            channel->assignStream(stream);
        }
        channels_[stream] = channel;
    }
    if (channel->negotiated)
        return channel->opened();
    const auto& r = channel->reliability;
    // The low bits name the limit and 0x80 adds unordered delivery: maxRetransmits 3 with
    // unordered gives type 0x81 and parameter 3, a lifetime of 500 gives type 0x02 and parameter
    // 500.
    uint8_t type = r.maxRetransmits ? 0x01 : r.maxPacketLifeTime ? 0x02 : 0x00;
    if (r.unordered)
        type |= 0x80;
    uint32_t parameter = r.maxRetransmits      ? *r.maxRetransmits
                         : r.maxPacketLifeTime ? uint32_t(r.maxPacketLifeTime->count())
                                               : 0;
    const string& label = channel->label;
    const string& protocol = channel->protocol;
    binary open(12 + label.size() + protocol.size());
    open[0] = byte(DcepOpen);
    open[1] = byte(type);
    store16(&open[2], 0);  // priority
    store32(&open[4], parameter);
    store16(&open[8], uint16_t(label.size()));
    store16(&open[10], uint16_t(protocol.size()));
    std::memcpy(open.data() + 12, label.data(), label.size());
    std::memcpy(open.data() + 12 + label.size(), protocol.data(), protocol.size());
    if (!sendRaw(stream, PpidControl, Reliability{}, open.data(), open.size())) {
        RTC_LOG(Warning, "Data channel open request for '%s' not sent", label.c_str());
    }
}

// Text and binary differ on the wire only in the PPID, by which the receiver tells them apart. A
// message of exactly 262144 bytes still passes.
bool SctpTransport::send(uint16_t stream, const Reliability& reliability, const message_variant& message) {
    const byte* data;
    size_t size;
    uint32_t ppid;
    static const byte zero{0};
    if (auto* text = std::get_if<string>(&message)) {
        data = reinterpret_cast<const byte*>(text->data());
        size = text->size();
        ppid = size ? PpidString : PpidStringEmpty;
    } else {
        const auto& bin = std::get<binary>(message);
        data = bin.data();
        size = bin.size();
        ppid = size ? PpidBinary : PpidBinaryEmpty;
    }
    if (size > kMaxMessageSize)
        throw std::invalid_argument("Data channel message too large");
    if (size == 0) {
        data = &zero;  // an empty message is sent as one byte with its own PPID
        size = 1;
    }
    return sendRaw(stream, ppid, reliability, data, size);
}

// Returns false before the association is up, after stop(), and when usrsctp refuses the message,
// for instance because the send buffer of the non-blocking socket is full. Nothing is kept here
// for a later attempt.
bool SctpTransport::sendRaw(uint16_t stream, uint32_t ppid, const Reliability& reliability, const byte* data,
                            size_t size) {
    SocketUse use(socketMutex_, true);
    if (stopped_ || !socket_ || !connected_)
        return false;
    sctp_sendv_spa spa{};
    spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
    spa.sendv_sndinfo.snd_sid = stream;
    spa.sendv_sndinfo.snd_ppid = htonl(ppid);
    spa.sendv_sndinfo.snd_flags = SCTP_EOR;
    // Control messages go ordered and without a limit on retransmission, whatever the channel's
    // settings, since the peer learns of the channel through them.
    if (ppid != PpidControl) {
        if (reliability.unordered)
            spa.sendv_sndinfo.snd_flags |= SCTP_UNORDERED;
        if (reliability.maxRetransmits) {
            spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
            spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_RTX;
            spa.sendv_prinfo.pr_value = *reliability.maxRetransmits;
        } else if (reliability.maxPacketLifeTime) {
            spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
            spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_TTL;
            spa.sendv_prinfo.pr_value = uint32_t(reliability.maxPacketLifeTime->count());
        }
    }
    ssize_t n = usrsctp_sendv(socket_, data, size, nullptr, 0, &spa, sizeof spa, SCTP_SENDV_SPA, 0);
    if (n < 0)
        RTC_LOG(Debug, "SCTP send on stream %u failed: %s", unsigned(stream), strerror(errno));
    return n >= 0;
}

// Resets only the outgoing half of the stream. The entry is erased at once, so the peer's own
// reset later finds no channel and closedByPeer() is not called for it.
void SctpTransport::closeStream(uint16_t stream) {
    SocketUse use(socketMutex_, true);
    if (stopped_ || !socket_)
        return;
    // sctp_reset_streams ends in an array without a size, so room for the one stream id is added.
    size_t length = sizeof(sctp_reset_streams) + sizeof(uint16_t);
    std::vector<uint8_t> buffer(length);
    auto* reset = reinterpret_cast<sctp_reset_streams*>(buffer.data());
    reset->srs_assoc_id = SCTP_ALL_ASSOC;
    reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
    reset->srs_number_streams = 1;
    reset->srs_stream_list[0] = stream;
    usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_RESET_STREAMS, reset, socklen_t(length));
    std::lock_guard<std::mutex> lock(mutex_);
    channels_.erase(stream);
}

// One thread at a time reads, because partial_ and dropping_ have no lock of their own. A thread
// that finds reading_ taken has already set readPending_, so no event is lost: the reader either
// clears the flag before a readAll() that still fetches the data, or sees it set when its loop
// repeats.
void SctpTransport::handleUpcall() {
    SocketUse use(socketMutex_, false);  // none while the socket is being closed
    if (!use || stopped_ || !socket_)
        return;
    readPending_ = true;
    while (readPending_) {
        bool idle = false;
        if (!reading_.compare_exchange_strong(idle, true))
            return;  // the thread that reads now reads again
        readPending_ = false;
        struct Done {
            std::atomic<bool>& reading;
            ~Done() { reading = false; }  // also when reading raised
        } done{reading_};
        readAll();
    }
}

void SctpTransport::readAll() {
    if (!(usrsctp_get_events(socket_) & SCTP_EVENT_READ))
        return;
    // Reads on until usrsctp has nothing more, as one upcall may stand for many messages. A
    // message may come in parts, and only the last carries MSG_EOR.
    for (;;) {
        byte buffer[65536];
        sockaddr_conn from{};
        socklen_t fromLength = sizeof from;
        sctp_rcvinfo info{};
        socklen_t infoLength = sizeof info;
        unsigned int infoType = 0;
        int flags = 0;
        ssize_t n = usrsctp_recvv(socket_, buffer, sizeof buffer, reinterpret_cast<sockaddr*>(&from),
                                  &fromLength, &info, &infoLength, &infoType, &flags);
        if (n < 0)
            break;  // EWOULDBLOCK: all read
        if (flags & MSG_NOTIFICATION) {
            handleNotification(buffer, size_t(n));
            continue;
        }
        // With 262144 bytes already in partial_, one more byte drops the message. If the part at
        // hand is not the last, dropping_ discards the rest up to MSG_EOR, so the tail is not
        // taken for a new message.
        if (dropping_ || partial_.size() + size_t(n) > kMaxMessageSize) {
            if (!dropping_)
                RTC_LOG(Warning, "SCTP message over %zu bytes dropped", kMaxMessageSize);
            partial_.clear();
            dropping_ = !(flags & MSG_EOR);  // its further parts go too
            continue;
        }
        if (!(flags & MSG_EOR)) {
            partial_.insert(partial_.end(), buffer, buffer + n);
            continue;
        }
        binary message;
        message.swap(partial_);
        message.insert(message.end(), buffer, buffer + n);
        receive(info.rcv_sid, ntohl(info.rcv_ppid), std::move(message));
    }
}

// The structures are copied out with memcpy because the byte buffer need not be aligned for them,
// and only after size has shown that they are complete.
void SctpTransport::handleNotification(const byte* data, size_t size) {
    decltype(sctp_notification::sn_header) header;
    if (size < sizeof header)
        return;
    std::memcpy(&header, data, sizeof header);
    if (header.sn_type == SCTP_ASSOC_CHANGE && size >= sizeof(sctp_assoc_change)) {
        sctp_assoc_change change;
        std::memcpy(&change, data, sizeof change);
        if (change.sac_state == SCTP_COMM_UP) {
            onConnected();
        } else if (change.sac_state == SCTP_COMM_LOST || change.sac_state == SCTP_SHUTDOWN_COMP) {
            RTC_LOG(Info, "SCTP association ended");
        }
    } else if (header.sn_type == SCTP_STREAM_RESET_EVENT) {
        for (uint16_t stream : incomingResetStreams(data, size)) {
            shared_ptr<DataChannelCore> channel;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = channels_.find(stream);
                if (it != channels_.end())
                    channel = it->second.lock();
                channels_.erase(stream);
            }
            if (channel)
                channel->closedByPeer();
        }
    }
}

std::vector<uint16_t> incomingResetStreams(const void* notification, size_t size) {
    std::vector<uint16_t> streams;
    sctp_stream_reset_event event;
    if (size < sizeof event)
        return streams;
    std::memcpy(&event, notification, sizeof event);
    if (event.strreset_type != SCTP_STREAM_RESET_EVENT ||
        !(event.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN) || event.strreset_length < sizeof event)
        return streams;
    // The list is bounded by the smaller of the event's own length and the bytes received. With 5
    // bytes after the fixed part the loop reads ids at 0 and 2 and ignores the last byte.
    size_t length = std::min<size_t>(event.strreset_length, size);
    const auto* list = static_cast<const byte*>(notification) + sizeof event;
    for (size_t at = 0; at + sizeof(uint16_t) <= length - sizeof event; at += sizeof(uint16_t)) {
        uint16_t stream;
        std::memcpy(&stream, list + at, sizeof stream);
        streams.push_back(stream);
    }
    return streams;
}

// Routes by stream, then by PPID. mutex_ is released before the channel is called, because a
// handler may close the channel and closeStream() takes the same mutex.
void SctpTransport::receive(uint16_t stream, uint32_t ppid, binary data) {
    shared_ptr<DataChannelCore> channel;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = channels_.find(stream);
        if (it != channels_.end())
            channel = it->second.lock();
    }
    if (ppid == PpidControl) {
        if (data.empty())
            return;
        if (uint8_t(data[0]) == DcepAck) {
            if (channel)
                channel->opened();
        } else if (uint8_t(data[0]) == DcepOpen) {
            RTC_LOG(Info, "Data channel opened by the peer on stream %u is not taken", unsigned(stream));
            closeStream(stream);
        }
        return;
    }
    if (!channel) {
        RTC_LOG(Debug, "SCTP message on unknown stream %u dropped", unsigned(stream));
        return;
    }
    channel->opened();  // data before the acknowledgement opens the channel as well
    switch (ppid) {
        case PpidString:
            channel->channel->triggerMessage(string(reinterpret_cast<const char*>(data.data()), data.size()));
            break;
        case PpidStringEmpty:
            channel->channel->triggerMessage(string());
            break;
        case PpidBinary:
            channel->channel->triggerMessage(std::move(data));
            break;
        case PpidBinaryEmpty:
            channel->channel->triggerMessage(binary());
            break;
        default:
            RTC_LOG(Debug, "SCTP message with PPID %u dropped", ppid);
    }
}

}  // namespace rtc::impl
