#include "network/Reachability.h"
#include "ScratchDir.h"

#include <fstream>
#include <future>

#include "Netns.h"
#include "ScratchDir.h"

namespace {

using namespace std::chrono_literals;

// Here: a0 towards the peer namespace, where a listener waits on 10.61.0.2:8443, and x0 towards
// a second namespace that has no route to it.
class Reachability : public NetnsTest {
  protected:
    void SetUp() override {
        NetnsTest::SetUp();
        if (IsSkipped())
            return;
        const std::string peer = add_peer("peer");
        const std::string other = add_peer("other");
        run("ip link add a0 type veth peer name b0 && ip link set b0 netns " + peer);
        run("ip addr add 10.61.0.1/24 dev a0 && ip link set a0 up");
        run("ip -n " + peer + " addr add 10.61.0.2/24 dev b0 && ip -n " + peer + " link set b0 up");
        run("ip link add x0 type veth peer name y0 && ip link set y0 netns " + other);
        run("ip addr add 10.62.0.1/24 dev x0 && ip link set x0 up && ip -n " + other + " link set y0 up");
        run("ip route add 10.61.0.0/16 dev x0 metric 500");  // a worse route the other way
        listener = listen_in(peer, "10.61.0.2", 8443);
        ASSERT_GE(listener, 0);
    }
    void TearDown() override {
        if (listener >= 0)
            close(listener);
        if (!names.empty() && !HasFailure())
            std::system(("rm -rf " + names).c_str());
        else if (!names.empty())
            std::printf("names kept in %s\n", names.c_str());
        NetnsTest::TearDown();
    }

    // Names from a hosts file and a resolver configuration of this test's mount namespace, so that
    // no server outside is asked.
    void use_names(const std::string& hostsText, const std::string& resolvText) {
        names = scratch_dir("hosts");
        const std::string hosts = names + "/hosts", resolv = names + "/resolv.conf";
        std::ofstream(hosts) << hostsText;
        std::ofstream(resolv) << resolvText;
        ASSERT_EQ(mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
        ASSERT_EQ(mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    }

    int listener = -1;
    std::string names;
};

// The datagrams waiting on a socket, taken.
int drain(int fd) {
    char datagram[512];
    int n = 0;
    while (recv(fd, datagram, sizeof(datagram), MSG_DONTWAIT) > 0)
        ++n;
    return n;
}
TEST_F(Reachability, ConnectsThroughTheNamedInterfaceOnly) {
    EXPECT_TRUE(is_tcp_connected_iface({"10.61.0.2:8443"}, "a0"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(is_tcp_connected_iface({"10.61.0.2:8443"}, "x0", 300ms));  // the listener is not there
    EXPECT_FALSE(is_tcp_connected_iface({"10.61.0.2:8443"}, "lo", 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(Reachability, OneAnsweringTargetIsEnough) {
    struct Case {
        std::vector<std::string> targets;
        bool reached;
    };
    const std::vector<Case> cases = {
        {{"10.61.0.9:443", "garbage", "10.61.0.2:8443"}, true},  // a silent one, a bad one, the listener
        {{"10.61.0.2:8444"}, false},                             // refused
        {{"10.61.0.9:443"}, false},                              // nobody there
        {{"10.61.0.2", "10.61.0.2:0", "10.61.0.2:99999", "10.61.0.2:84x", "host.test:8443", "[::1:8443"},
         false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(nlohmann::json(c.targets).dump());
        EXPECT_EQ(is_tcp_connected_iface(c.targets, "a0", 500ms), c.reached);
    }
    for (const char* name : {"", "nosuch0", "../a0", "a0 x0"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_tcp_connected_iface({"10.61.0.2:8443"}, name, 300ms));
    }
}

TEST_F(Reachability, ConnectedProbesHostNames) {
    use_names("127.0.0.1 localhost\n10.61.0.2 probe.test\n10.61.0.9 silent.test\n",
              "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    EXPECT_TRUE(is_connected({"silent.test:443", "probe.test:8443"}, 500ms));
    EXPECT_FALSE(is_connected({"probe.test"}, 500ms));  // port 443: refused
    EXPECT_FALSE(is_connected({"unknown.test:8443", "silent.test:8443"}, 500ms));
    EXPECT_TRUE(is_connected({"10.61.0.2:8444", "10.61.0.2:8443"}, 500ms)) << "numeric targets";
    EXPECT_FALSE(is_connected({}, 500ms));
}

// A name server of this test's own takes the queries and never answers, and the resolver would
// wait 30 s for each of its 5 attempts: the probe still ends at its time-out.
TEST_F(Reachability, ConnectedEndsAtItsTimeOutWhenTheNameServerNeverAnswers) {
    const int dns = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ASSERT_EQ(bind(dns, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << strerror(errno);
    use_names("127.0.0.1 localhost\n10.61.0.2 probe.test\n",
              "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");

    const auto probe = [](std::vector<std::string> hosts) {
        auto result = std::async(std::launch::async, [hosts] { return is_connected(hosts, 500ms); });
        // Generous against the 500 ms time-out, short against the resolver's own 150 s.
        if (result.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "the probe waits for the name server";
            std::_Exit(1);  // the future would wait for it too
        }
        return result.get();
    };
    EXPECT_TRUE(probe({"unanswered.test:8443", "probe.test:8443"})) << "the known name connects meanwhile";
    EXPECT_GT(drain(dns), 0) << "the name server was asked";
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(probe({"unanswered.test:8443"}));
    EXPECT_EQ(drain(dns), 0) << "later probes of the name wait on its running lookup, asking nothing new";
    close(dns);
}

}  // namespace
