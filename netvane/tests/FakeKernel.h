// A netlink context whose socket is one end of a datagram socket pair: the test reads the
// request that the library sends and answers it with the replies it queued.
#pragma once

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "netvane/NetCtx.h"

namespace netvane::test {

using Bytes = std::vector<unsigned char>;

// Builds one netlink message: header, fixed header, attributes padded to 4.
class Message {
  public:
    template <typename Header>
    Message(uint16_t type, uint32_t seq, uint32_t pid, const Header& header) {
        nlmsghdr h{};
        h.nlmsg_type = type;
        h.nlmsg_seq = seq;
        h.nlmsg_pid = pid;
        append(&h, sizeof(h));
        append(&header, sizeof(header));
    }
    Message& attr(uint16_t type, const void* payload, size_t size) {
        nlattr a{static_cast<uint16_t>(sizeof(nlattr) + size), type};
        append(&a, sizeof(a));
        append(payload, size);
        return *this;
    }
    Message& attr(uint16_t type, uint32_t value) { return attr(type, &value, sizeof(value)); }
    Bytes bytes() const {
        Bytes out = data_;
        uint32_t len = static_cast<uint32_t>(out.size());
        std::memcpy(out.data(), &len, sizeof(len));
        return out;
    }
    const nlmsghdr* nlmsg() {
        finished_ = bytes();
        return reinterpret_cast<const nlmsghdr*>(finished_.data());
    }

  private:
    void append(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        data_.insert(data_.end(), b, b + n);
        data_.resize((data_.size() + 3) & ~size_t{3}, 0);
    }
    Bytes data_;
    Bytes finished_;
};

inline Bytes error_message(uint32_t seq, uint32_t pid, int32_t code) {
    nlmsgerr err{};
    err.error = code;
    return Message(NLMSG_ERROR, seq, pid, err).bytes();
}

inline Bytes done_message(uint32_t seq, uint32_t pid) {
    return Message(NLMSG_DONE, seq, pid, int32_t{0}).bytes();
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class FakeKernel : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = std::make_unique<NetlinkCtx>(8192);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
        close(ctx->fd);
        ctx->fd = pair[0];
        peer = pair[1];
        pid = static_cast<uint32_t>(ctx->pid);
    }
    void TearDown() override { close(peer); }

    // The sequence number that the next request will carry.
    uint32_t next_seq() const { return ctx->seq + 1; }
    // A datagram to answer the next request with.
    void queue(const Bytes& datagram) { replies_.push_back(datagram); }
    // Sends a datagram to the context right away.
    void push(const Bytes& datagram) {
        ASSERT_EQ(send(peer, datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
    }
    // Runs a worker while the fake kernel takes its request and answers with the queued replies.
    template <typename F>
    int call(F&& worker) {
        std::thread kernel([this] {
            request_.assign(4096, 0);
            pollfd p{peer, POLLIN, 0};
            ssize_t n = poll(&p, 1, 2000) == 1 ? recv(peer, request_.data(), request_.size(), 0) : -1;
            request_.resize(n > 0 ? static_cast<size_t>(n) : 0);
            for (const Bytes& d : replies_)
                send(peer, d.data(), d.size(), 0);
            replies_.clear();
        });
        int result = worker();
        kernel.join();
        return result;
    }
    // The request of the last call.
    const Bytes& sent() const { return request_; }
    bool nothing_sent() {
        unsigned char byte;
        return recv(peer, &byte, 1, MSG_DONTWAIT) < 0;
    }

    std::unique_ptr<NetlinkCtx> ctx;
    int peer = -1;
    uint32_t pid = 0;

  private:
    std::vector<Bytes> replies_;
    Bytes request_;
};

// The attributes of a sent request from offset on: (type, payload) in order.
inline std::vector<std::pair<uint16_t, Bytes>> attributes(const Bytes& msg, size_t offset) {
    std::vector<std::pair<uint16_t, Bytes>> out;
    while (offset + sizeof(nlattr) <= msg.size()) {
        nlattr a;
        std::memcpy(&a, msg.data() + offset, sizeof(a));
        if (a.nla_len < sizeof(nlattr) || offset + a.nla_len > msg.size())
            break;
        out.emplace_back(a.nla_type,
                         Bytes(msg.begin() + offset + sizeof(nlattr), msg.begin() + offset + a.nla_len));
        offset += (a.nla_len + 3u) & ~3u;
    }
    return out;
}

}  // namespace netvane::test
