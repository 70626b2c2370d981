// Kernel-real tests: the test process moves into fresh network and mount namespaces with only
// loopback, builds its interfaces with ip(8) and may add peer namespaces, removed at the end.
#pragma once

#include "NetnsFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class NetnsTest : public NetnsFixture {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the test runs in network and mount namespaces of its own";
        ASSERT_EQ(unshare(CLONE_NEWNET | CLONE_NEWNS), 0) << strerror(errno);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
        run("ip link set lo up");
    }

    void TearDown() override {
        for (const auto& ns : peers)
            std::system(("ip netns del " + ns).c_str());
    }

    // A named peer namespace with loopback up.
    std::string add_peer(const std::string& tag) {
        std::string ns = "vornapp-" + tag + "-" + std::to_string(getpid());
        run("ip netns add " + ns + " && ip -n " + ns + " link set lo up");
        peers.push_back(ns);
        return ns;
    }

    // A TCP listener made inside a peer namespace; it stays there while this process keeps it.
    static int listen_in(const std::string& ns, const char* address, int port) {
        int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int peer = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (self < 0 || peer < 0 || setns(peer, CLONE_NEWNET) != 0)
            return -1;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &addr.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 16) != 0) {
            close(fd);
            fd = -1;
        }
        setns(self, CLONE_NEWNET);
        close(self);
        close(peer);
        return fd;
    }

    std::vector<std::string> peers;
};
