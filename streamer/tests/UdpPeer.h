// A plain UDP socket on 127.0.0.1 for tests: the other end of the streamer's sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

struct UdpPeer {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    explicit UdpPeer(uint16_t port = 0) {
        sockaddr_in a = address(port);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~UdpPeer() { close(fd); }
    // The bound port: the free one the kernel chose for port 0.
    uint16_t port() const {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        return ntohs(a.sin_port);
    }
    static sockaddr_in address(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    void sendTo(uint16_t port, const std::string& bytes) const {
        sockaddr_in a = address(port);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next datagram, or "" after 2 s.
    std::string receive() const {
        std::vector<char> buffer(4096);
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
    }
};
