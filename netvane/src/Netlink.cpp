#include "Netlink.h"

#include <sys/socket.h>

namespace netvane::detail {

void Request::append(const void* bytes, size_t size) {
    // Requests are built from fixed headers and addresses: a few dozen bytes at most.
    if (align4(len_ + size) > kCapacity)
        return;
    std::memcpy(data_ + len_, bytes, size);
    len_ = align4(len_ + size);
    nlmsg()->nlmsg_len = static_cast<uint32_t>(len_);
}

void Request::attr(uint16_t type, const void* payload, size_t size) {
    if (align4(len_ + sizeof(nlattr) + size) > kCapacity)
        return;
    nlattr a{static_cast<uint16_t>(sizeof(nlattr) + size), type};
    append(&a, sizeof(a));
    append(payload, size);
}

int send_request(NetlinkCtx& ctx, Request& request) {
    // Whatever an earlier, interrupted request left (the rest of a dump) is read off first; the
    // kernel also refuses a new dump while one is unfinished.
    while (recv(ctx.fd, ctx.buffer, static_cast<size_t>(ctx.bufferSize), MSG_DONTWAIT) > 0) {
    }
    nlmsghdr* h = request.nlmsg();
    h->nlmsg_seq = ++ctx.seq;
    h->nlmsg_pid = static_cast<uint32_t>(ctx.pid);
    ssize_t n = send(ctx.fd, h, request.size(), 0);
    if (n < 0)
        return -1;
    if (static_cast<size_t>(n) != request.size()) {
        errno = EMSGSIZE;
        return -1;
    }
    return 0;
}

}  // namespace netvane::detail
