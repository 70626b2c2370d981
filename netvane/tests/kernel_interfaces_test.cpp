/*
 * Compares InterfaceManager's link list, counters and state changes with what ip reports from the
 * same namespace, then checks how netlink contexts keep requests and replies apart. The fixture
 * tests build their own links, so the expected counts and positions are exact. Two of them put
 * foreign or stale replies on the context's socket before a normal request, which must still
 * return the full list. The last two tests need no namespace and cover contexts side by side and a
 * missing process context.
 */
#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <map>

#include "Emulator.h"
#include "LogCapture.h"
#include "Netns.h"
#include "netvane/InterfaceManager.h"

namespace netvane::test {
namespace {

using nlohmann::json;

// Six pairs of hex digits, five colons and the terminator make 18 bytes.
std::string mac_text(const unsigned char* m) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

// The interface flags that ip names, as the library holds them.
uint32_t flags_of(const json& names) {
    static const std::map<std::string, uint32_t> kFlags = {
        {"UP", IFF_UP},        {"BROADCAST", IFF_BROADCAST}, {"LOOPBACK", IFF_LOOPBACK},
        {"NOARP", IFF_NOARP},  {"MULTICAST", IFF_MULTICAST}, {"POINTOPOINT", IFF_POINTOPOINT},
        {"LOWER_UP", 0x10000u}};
    uint32_t flags = 0;
    for (const auto& name : names) {
        auto it = kFlags.find(name.get<std::string>());
        // ip also prints names that are not in the table, such as NO-CARRIER; they are skipped.
        if (it != kFlags.end())
            flags |= it->second;
    }
    return flags;
}

// Must hold the same bits as the table in flags_of. The library's value is masked with it, since
// any other bit the kernel sets would have no counterpart on ip's side.
constexpr uint32_t kComparedFlags =
    IFF_UP | IFF_BROADCAST | IFF_LOOPBACK | IFF_NOARP | IFF_MULTICAST | IFF_POINTOPOINT | 0x10000u;

class KernelInterfaces : public Netns {
  protected:
    // Sends UDP datagrams out of a link to a neighbour that never answers.
    static void send_datagrams(const char* to, int count, size_t size) {
        // The socket is left unconnected, so a port-unreachable answer on loopback does not make a
        // later sendto fail. Send results are not checked here; the packet counters in the test
        // show whether everything went out.
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(9);
        inet_pton(AF_INET, to, &addr.sin_addr);
        std::string payload(size, 'x');
        for (int i = 0; i < count; ++i)
            sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        close(fd);
    }

    InterfaceManager manager;
    LogCapture log;
};

TEST_F(KernelInterfaces, ListMatchesIpLinkFieldByField) {
    SKIP_UNDER_EMULATOR(kEmulatorLacksLinkStats);
    // No IPv6 chatter (neighbour discovery) that would move the counters between the two reads.
    run("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
    run("ip link add v0 type veth peer name abcdefghijklmno");
    run("ip link set v0 up && ip link set abcdefghijklmno up && ip addr add 10.5.0.1/24 dev v0");
    // A fixed neighbour entry spares the kernel an ARP request, which would add to v0's packets.
    // The exact count of 5 further down depends on it.
    run("ip neigh add 10.5.0.9 lladdr 02:00:00:00:00:09 dev v0");
    // Not every system can create a tun link, so it is optional and only changes the expected
    // count: four links with it, three without.
    bool tun = std::system("ip tuntap add mode tun name tun0 2>/dev/null") == 0;  // a raw-IP link
    send_datagrams("127.0.0.1", 3, 100);
    send_datagrams("10.5.0.9", 5, 200);

    // Nothing may send between this read and ip's, or the counters compared below would differ.
    std::vector<Interface> list = manager.getNetworkInterfaces();
    json links = ip("-s link show");
    ASSERT_TRUE(links.is_array());
    ASSERT_EQ(list.size(), links.size());
    ASSERT_EQ(list.size(), tun ? 4u : 3u);
    // Both lists come from link dumps of the same kernel and are paired by position; the index
    // check is the first to show a shift.
    for (size_t i = 0; i < list.size(); ++i) {
        const Interface& ours = list[i];
        const json& theirs = links[i];
        SCOPED_TRACE(theirs["ifname"].get<std::string>());
        EXPECT_EQ(ours.index, theirs["ifindex"].get<int>());
        EXPECT_EQ(ours.name(), theirs["ifname"].get<std::string>());
        EXPECT_EQ(ours.mtu, theirs["mtu"].get<uint32_t>());
        EXPECT_EQ(ours.flags & kComparedFlags, flags_of(theirs["flags"]));
        // The kernel's hardware type numbers for the link types that ip names in this test; at()
        // throws for any other.
        const std::map<std::string, uint16_t> types = {{"loopback", 772}, {"ether", 1}, {"none", 65534}};
        EXPECT_EQ(ours.type, types.at(theirs["link_type"].get<std::string>()));
        // ip leaves the key out for a link without a hardware address, such as the tun one; the
        // library's bytes must then be all zero.
        EXPECT_EQ(mac_text(ours.address), theirs.value("address", "00:00:00:00:00:00"));
        EXPECT_EQ(mac_text(ours.broadcast), theirs.value("broadcast", "00:00:00:00:00:00"));
        char linkName[IF_NAMESIZE] = {};
        // For a veth end this is the index of its peer, which ip prints as a name. Index 0 leaves
        // the name empty, matching ip's missing key.
        if (ours.link != 0)
            if_indextoname(static_cast<unsigned>(ours.link), linkName);
        EXPECT_EQ(std::string(linkName), theirs.value("link", ""));
        const json& rx = theirs["stats64"]["rx"];
        const json& tx = theirs["stats64"]["tx"];
        EXPECT_EQ(ours.rx_bytes, rx["bytes"].get<uint64_t>());
        EXPECT_EQ(ours.rx_packets, rx["packets"].get<uint64_t>());
        EXPECT_EQ(ours.rx_errors, rx["errors"].get<uint64_t>());
        EXPECT_EQ(ours.rx_dropped, rx["dropped"].get<uint64_t>());
        EXPECT_EQ(ours.tx_bytes, tx["bytes"].get<uint64_t>());
        EXPECT_EQ(ours.tx_packets, tx["packets"].get<uint64_t>());
        EXPECT_EQ(ours.tx_errors, tx["errors"].get<uint64_t>());
        EXPECT_EQ(ours.tx_dropped, tx["dropped"].get<uint64_t>());
    }
    EXPECT_EQ(list[0].name(), "lo");
    EXPECT_NE(list[0].flags & IFF_LOOPBACK, 0u);
    EXPECT_GE(list[0].tx_packets, 3u);  // and the port-unreachable answers
    // The kernel registers the peer of a veth pair first, so v0 comes after it although the
    // command names v0 first.
    EXPECT_EQ(list[2].name(), "v0");
    EXPECT_EQ(list[2].tx_packets, 5u);
    EXPECT_EQ(list[1].name(), "abcdefghijklmno");
    EXPECT_EQ(list[1].rx_packets, 5u);
}

TEST_F(KernelInterfaces, LinkUpAndDown) {
    run("ip link add v0 type veth peer name v1");
    std::vector<Interface> list = manager.getNetworkInterfaces();
    ASSERT_EQ(list.size(), 3u);
    Interface& v0 = list[2];
    ASSERT_EQ(v0.name(), "v0");
    // Asks ip afresh on each call, so the checks see the kernel's state and not the library's copy
    // in v0.
    auto up_in_ip = [] {
        json link = ip("link show v0");
        return (flags_of(link[0]["flags"]) & IFF_UP) != 0;
    };

    EXPECT_EQ(manager.setLinkState(v0, false), 0);  // already down: acknowledged
    EXPECT_FALSE(up_in_ip());
    EXPECT_EQ(manager.setLinkState(v0, true), 0);
    EXPECT_TRUE(up_in_ip());
    EXPECT_EQ(manager.setLinkState(v0, false), 0);
    EXPECT_FALSE(up_in_ip());
    // The interface list logged the emulator's refusal of the statistics request.
    SKIP_UNDER_EMULATOR(kEmulatorLacksLinkStats);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KernelInterfaces, ErrorsAreReportedWithTheKernelsCode) {
    Interface missing;
    std::snprintf(missing.ifname, sizeof(missing.ifname), "%s", "nosuch0");
    EXPECT_EQ(manager.setLinkState(missing, true), -1);
    EXPECT_TRUE(log.contains(4, "RTM_SETLINK error for nosuch0: No such device(-19)"));

    // Index 0 names no link: the statistics dump ends with nothing for it.
    SKIP_UNDER_EMULATOR(kEmulatorLacksLinkStats);
    Interface none;
    // A nonzero start value shows that the counters are reset even when no reply fills them.
    none.rx_bytes = 7;
    EXPECT_EQ(manager.get_interface_stats(ctx, none), 0);
    EXPECT_EQ(none.rx_bytes, 0u);
}

TEST_F(KernelInterfaces, LeftoverDumpIsNotTheNextAnswer) {
    // 20 pairs give 40 links, and loopback makes the 41 expected below.
    for (int i = 0; i < 20; ++i)  // a dump of several datagrams
        run("ip link add a" + std::to_string(i) + " type veth peer name b" + std::to_string(i));
    std::vector<Interface> before;
    ASSERT_EQ(manager.get_interfaces(ctx, before), 0);
    ASSERT_EQ(before.size(), 41u);

    // A dump whose replies nobody read, as a receive that was given up leaves it.
    ifinfomsg info{};
    // Built by hand with the context's next sequence number and port id, so the kernel's replies
    // look like those to a request of the library's own.
    struct {
        nlmsghdr h;
        ifinfomsg info;
    } request{{sizeof(request), RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, ++ctx->seq,
               static_cast<uint32_t>(ctx->pid)},
              info};
    ASSERT_EQ(send(ctx->fd, &request, sizeof(request), 0), static_cast<ssize_t>(sizeof(request)));
    char first[64];
    // With MSG_TRUNC the call returns the datagram's full length although only 64 bytes are
    // stored; the remainder of that datagram is dropped.
    ASSERT_GT(recv(ctx->fd, first, sizeof(first), MSG_TRUNC), 0);  // one datagram of it read, the rest left

    std::vector<Interface> after;
    // send_request first reads until the socket is empty, which also lets the kernel finish the
    // old dump. Stale links left in would push the count above 41, and a stale end of dump would
    // cut the list short.
    EXPECT_EQ(manager.get_interfaces(ctx, after), 0);
    EXPECT_EQ(after.size(), 41u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KernelInterfaces, DatagramsFromAnotherSocketAreIgnored) {
    // Another socket of this namespace sends a forged end of dump to the context's port.
    int forger = socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
    ASSERT_GE(forger, 0);
    // Carries the sequence number and port id of the next request, so walk_replies alone would
    // take it for the end of that dump and the list would stay empty. It is queued before the
    // request goes out, where send_request's first read removes it.
    struct {
        nlmsghdr h;
        int32_t pad;
    } done{{sizeof(done), NLMSG_DONE, 0, ctx->seq + 1, static_cast<uint32_t>(ctx->pid)}, 0};
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = static_cast<uint32_t>(ctx->pid);
    ssize_t n = sendto(forger, &done, sizeof(done), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    close(forger);
    if (n < 0)
        GTEST_SKIP() << "the kernel refuses datagrams between netlink sockets here: " << strerror(errno);

    std::vector<Interface> list;
    EXPECT_EQ(manager.get_interfaces(ctx, list), 0);
    // Just loopback, the one link in a fresh namespace.
    EXPECT_EQ(list.size(), 1u);
}

TEST(NetlinkCtx, TwoContextsInOneProcess) {
    NetlinkCtx first(8192);
    NetlinkCtx second(8192);
    // The kernel gives a process's first netlink socket the process id as its port id and has to
    // pick another value for the second.
    EXPECT_EQ(first.pid, getpid());
    EXPECT_NE(second.pid, first.pid);
    EXPECT_EQ(first.seq, 0u);
    InterfaceManager manager;
    // The first context is used again after the second, so the final counts of 2 and 1 show that
    // each keeps its own sequence.
    for (NetlinkCtx* ctx : {&first, &second, &first}) {
        std::vector<Interface> list;
        EXPECT_EQ(manager.get_interfaces(ctx, list), 0);
        EXPECT_FALSE(list.empty());
    }
    EXPECT_EQ(first.seq, 2u);
    EXPECT_EQ(second.seq, 1u);

    // Read back from the socket itself; without a receive timeout, a reply that never comes would
    // block the caller forever.
    timeval timeout{};
    socklen_t len = sizeof(timeout);
    ASSERT_EQ(getsockopt(first.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, &len), 0);
    EXPECT_EQ(timeout.tv_sec, NetlinkCtx::kReceiveTimeoutSeconds);
}

TEST(NetlinkCtx, ManagersWithoutAProcessContextFailCleanly) {
    LogCapture log;
    // Leaves the process without a context, so the manager must log the reason and return an empty
    // list instead of following a null pointer.
    NetCtl::_ctx.reset();
    EXPECT_TRUE(InterfaceManager().getNetworkInterfaces().empty());
    EXPECT_TRUE(log.contains(4, "netlink context not created"));
}

}  // namespace
}  // namespace netvane::test
