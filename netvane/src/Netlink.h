// Request building and reply walking shared by the managers (internal to the library).
#pragma once

#include <linux/netlink.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "netvane/Logger.h"
#include "netvane/NetCtx.h"

namespace netvane::detail {

constexpr uint16_t kDumpFlags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_ROOT | NLM_F_MATCH;     // 0x305
constexpr uint16_t kChangeFlags = NLM_F_REQUEST | NLM_F_ACK;                              // 0x005
constexpr uint16_t kCreateFlags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_EXCL | NLM_F_CREATE;  // 0x605

constexpr size_t align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

// One request on the stack: netlink header, fixed header, attributes padded to 4.
class Request {
  public:
    template <typename Header>
    Request(uint16_t type, uint16_t flags, const Header& header) {
        nlmsghdr* h = nlmsg();
        h->nlmsg_type = type;
        h->nlmsg_flags = flags;
        append(&header, sizeof(header));
    }

    void attr(uint16_t type, const void* payload, size_t size);
    nlmsghdr* nlmsg() { return reinterpret_cast<nlmsghdr*>(data_); }
    size_t size() const { return len_; }

  private:
    void append(const void* bytes, size_t size);

    static constexpr size_t kCapacity = 128;
    alignas(nlmsghdr) unsigned char data_[kCapacity] = {};
    size_t len_ = sizeof(nlmsghdr);
};

// Sends the request with the context's next sequence number and its port id. -1 with errno
// set when it could not be sent.
int send_request(NetlinkCtx& ctx, Request& request);

// Calls f(type, payload, payload size) for each attribute that starts at offset of msg;
// stops at an attribute that is too short or runs past the message.
template <typename F>
void for_each_attr(const nlmsghdr* msg, size_t offset, F&& f) {
    if (msg->nlmsg_len < offset)
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(msg) + offset;
    size_t left = msg->nlmsg_len - offset;
    while (left >= sizeof(nlattr)) {
        nlattr a;
        std::memcpy(&a, p, sizeof(a));
        if (a.nla_len < sizeof(nlattr) || a.nla_len > left)
            return;
        f(a.nla_type & NLA_TYPE_MASK, p + sizeof(nlattr), size_t{a.nla_len} - sizeof(nlattr));
        size_t step = align4(a.nla_len);
        if (step >= left)
            return;
        p += step;
        left -= step;
    }
}

// Copies a u32/i32 attribute payload; false when it is too short.
template <typename T>
bool read_value(const unsigned char* payload, size_t size, T& out) {
    if (size < sizeof(T))
        return false;
    std::memcpy(&out, payload, sizeof(T));
    return true;
}

// Walks one datagram of replies to the request (seq, pid): 1 to go on receiving, 0 when the
// request is done or acknowledged, -1 on the kernel's error (reported by onError(code)).
// Messages of other requests (left over from an earlier, interrupted one) are skipped.
template <typename OnMessage, typename OnError>
int walk_replies(uint32_t seq, uint32_t pid, const void* data, int size, OnMessage&& onMessage,
                 OnError&& onError) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t left = size > 0 ? static_cast<size_t>(size) : 0;
    while (left >= sizeof(nlmsghdr)) {
        const nlmsghdr* msg = reinterpret_cast<const nlmsghdr*>(p);
        if (msg->nlmsg_len < sizeof(nlmsghdr) || msg->nlmsg_len > left)
            return 1;
        if (msg->nlmsg_seq == seq && msg->nlmsg_pid == pid) {
            if (msg->nlmsg_type == NLMSG_DONE)
                return 0;
            if (msg->nlmsg_type == NLMSG_ERROR) {
                int32_t code = 0;
                if (msg->nlmsg_len >= sizeof(nlmsghdr) + sizeof(code))
                    std::memcpy(&code, p + sizeof(nlmsghdr), sizeof(code));
                if (code == 0)
                    return 0;
                onError(static_cast<int>(code));
                return -1;
            }
            onMessage(msg);
        }
        size_t step = align4(msg->nlmsg_len);
        if (step >= left)
            return 1;
        p += step;
        left -= step;
    }
    return 1;
}

// Installs a handler that walks the replies to the request just sent, and receives them.
template <typename OnMessage, typename OnError>
int receive_replies(NetlinkCtx& ctx, OnMessage onMessage, OnError onError) {
    const uint32_t seq = ctx.seq;
    const uint32_t pid = static_cast<uint32_t>(ctx.pid);
    ctx.onReceiveCallback([seq, pid, onMessage, onError](void* data, int size) mutable {
        return walk_replies(seq, pid, data, size, onMessage, onError);
    });
    int result = ctx.receive();
    ctx.handler = nullptr;  // it refers to the caller's objects
    return result;
}

// Sends the request and receives its replies; a failed send is logged with sendError (the
// system's error text and errno) and gives -1.
template <typename OnMessage, typename OnError>
int exchange(NetlinkCtx* ctx, Request& request, const char* sendError, OnMessage onMessage, OnError onError) {
    if (ctx == nullptr)
        return -1;
    if (send_request(*ctx, request) != 0) {
        int e = errno;
        Logger::log(4, sendError, strerror(e), e);
        return -1;
    }
    return receive_replies(*ctx, std::move(onMessage), std::move(onError));
}

// Logs "<format with text, code>" for a kernel error code, as every handler does.
inline auto log_kernel_error(const char* format) {
    return [format](int code) { Logger::log(4, format, strerror(-code), code); };
}

}  // namespace netvane::detail
