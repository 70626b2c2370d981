/*
 * Tests the TCP probes with real connections to a listener in another network namespace, so that
 * answers, refusals and silence can be produced without an outside network. One probe is tied to a
 * named interface and takes numeric addresses here, the other is given host names. The fixture
 * builds the links before each test, and the tests then differ only in targets, interface and time
 * limit.
 */
#include "vornapp/Reachability.h"

#include <fstream>

#include "Netns.h"

namespace {

using namespace std::chrono_literals;

// Here: a0 towards the peer namespace, where a listener waits on 10.61.0.2:8443, and x0 towards
// a second namespace that has no route to it.
class Reachability : public NetnsTest {
  protected:
    void SetUp() override {
        NetnsTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before links are made.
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
        // The listener stays -1 when SetUp was skipped or stopped early, and then there is nothing
        // to close.
        if (listener >= 0)
            close(listener);
        NetnsTest::TearDown();
    }
    int listener = -1;
};

TEST_F(Reachability, ConnectsThroughTheNamedInterfaceOnly) {
    EXPECT_TRUE(is_tcp_connected_iface({"10.61.0.2:8443"}, "a0"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(is_tcp_connected_iface({"10.61.0.2:8443"}, "x0", 300ms));  // the listener is not there
    EXPECT_FALSE(is_tcp_connected_iface({"10.61.0.2:8443"}, "lo", 300ms));
    // Generous on purpose: the two failing probes get 300 ms each, so this limit catches a hang
    // and not a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(Reachability, OneAnsweringTargetIsEnough) {
    struct Case {
        std::vector<std::string> targets;
        bool reached;
    };
    // A bad entry must be passed over without ending the list, which is why the listener stands
    // last in the first case. The malformed row has, among others, a missing port, port 0, a port
    // above 65535 and a port with a letter in it.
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
    // Names come from a hosts file of this test's mount namespace; no server outside is asked.
    char dir[] = "/tmp/vornapp-hosts-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string hosts = std::string(dir) + "/hosts", resolv = std::string(dir) + "/resolv.conf";
    std::ofstream(hosts) << "127.0.0.1 localhost\n10.61.0.2 probe.test\n10.61.0.9 silent.test\n";
    // The resolver is pointed at loopback with one attempt of one second, so the lookup of
    // unknown.test fails quickly.
    std::ofstream(resolv) << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    ASSERT_EQ(mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    ASSERT_EQ(mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0) << strerror(errno);

    EXPECT_TRUE(is_connected({"silent.test:443", "probe.test:8443"}, 500ms));
    EXPECT_FALSE(is_connected({"probe.test"}, 500ms));  // port 443: refused
    EXPECT_FALSE(is_connected({"unknown.test:8443", "silent.test:8443"}, 500ms));
    EXPECT_FALSE(is_connected({}, 500ms));
    std::system(("rm -rf " + std::string(dir)).c_str());
}

}  // namespace
