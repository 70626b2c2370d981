#include <arpa/inet.h>
#include <sys/socket.h>

#include <map>
#include <tuple>

#include "Emulator.h"
#include "LogCapture.h"
#include "Netns.h"
#include "netvane/InterfaceManager.h"
#include "netvane/RouteManager.h"

namespace netvane::test {
namespace {

using nlohmann::json;

// A route as ip -j writes it: destination, gateway, device, metric, table, protocol, scope.
using RouteView =
    std::tuple<std::string, std::string, std::string, int, std::string, std::string, std::string>;

// A value without a name becomes its decimal number, so table 100 turns into "100".
std::string name_of(const std::map<int, std::string>& names, int value) {
    auto it = names.find(value);
    return it != names.end() ? it->second : std::to_string(value);
}

RouteView view_of(const Route& r) {
    std::string dst = r.getDst();
    if (r.dst_len != 0 && r.dst_len != (r.family == AF_INET ? 32 : 128))
        dst += "/" + std::to_string(r.dst_len);
    static const unsigned char kZero[16] = {};
    // An all-zero gateway means none and must give the same empty string as the JSON side. The
    // comparison covers 16 bytes, so for IPv4 the unused tail has to be zero too.
    std::string gw = std::memcmp(r.gateway, kZero, sizeof(kZero)) == 0 ? "" : r.getGw();
    return {dst,
            gw,
            r.getIfname(),
            r.getMetric(),
            name_of({{254, "main"}, {255, "local"}, {253, "default"}}, r.table),
            name_of({{1, "redirect"}, {2, "kernel"}, {3, "boot"}, {4, "static"}, {16, "dhcp"}}, r.protocol),
            name_of({{0, "global"}, {253, "link"}, {254, "host"}}, r.scope)};
}

// Each default must equal what the other overload builds for the value that ip leaves out: table
// 254 is "main", protocol 3 is "boot", scope 0 is "global".
RouteView view_of(const json& r) {
    return {r["dst"].get<std::string>(), r.value("gateway", ""),   r.value("dev", ""),
            r.value("metric", 0),        r.value("table", "main"), r.value("protocol", "boot"),
            r.value("scope", "global")};
}

class KernelRoutes : public Netns {
  protected:
    void SetUp() override {
        Netns::SetUp();
        // A skip or fatal failure in the base SetUp merely returns here, so it must be tested
        // before the commands below change links.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A veth end has carrier only while its peer is up, so both ends are raised.
        run("ip link add v0 type veth peer name v1 && ip link set v1 up && ip link set v0 up");
        // With nodad the IPv6 address is usable at once instead of staying tentative during
        // duplicate address detection.
        run("ip addr add 10.1.0.2/24 dev v0 && ip -6 addr add 2001:db8::2/64 dev v0 nodad");
        for (const Interface& iface : InterfaceManager().getNetworkInterfaces()) {
            if (iface.name() == "v0")
                v0 = iface;
        }
        // No real interface has index 0, so it means v0 was not listed; a fatal failure here keeps
        // the test body from running.
        ASSERT_NE(v0.index, 0);
    }

    static Route make(unsigned char family, const char* dst, int len, const char* gw, int metric) {
        Route route;
        EXPECT_EQ(route.set(family, dst, len, gw, metric), 0) << dst;
        return route;
    }

    // Every unicast route of every table, as the library and ip list them.
    std::vector<RouteView> ours() {
        std::vector<Route> routes;
        EXPECT_EQ(manager.get_routes(ctx, routes), 0);
        std::vector<RouteView> out;
        for (const Route& r : routes)
            out.push_back(view_of(r));
        return out;
    }
    static std::vector<RouteView> theirs() {
        std::vector<RouteView> out;
        for (const json& r : ip("route show table all")) {
            // An entry without a type counts as unicast; local, broadcast and similar entries are
            // dropped because the library's list leaves them out.
            if (r.value("type", "unicast") == "unicast")
                out.push_back(view_of(r));
        }
        return out;
    }

    RouteManager manager;
    Interface v0;
    LogCapture log;
};

TEST_F(KernelRoutes, AddListAndDeleteIpv4AndIpv6) {
    run("ip route add 10.3.0.0/16 dev v0 table 100 proto static");
    const Route routes[] = {
        make(AF_INET, "192.168.144.0", 24, "0.0.0.0", 600), make(AF_INET, "default", 0, "10.1.0.1", 500),
        make(AF_INET, "10.9.9.9", 32, "10.1.0.1", 10), make(AF_INET6, "2001:db8:1::", 64, "fe80::1", 1024),
        make(AF_INET6, "default", 0, "fe80::1", 700)};
    std::vector<RouteView> before = ours();
    for (const Route& r : routes)
        EXPECT_EQ(manager.addRoute(v0, r), 0) << r.getDst();
    std::vector<RouteView> listed = ours();
    EXPECT_EQ(listed, theirs());
    EXPECT_EQ(listed.size(), before.size() + 5);
    EXPECT_NE(std::find(listed.begin(), listed.end(),
                        RouteView{"192.168.144.0/24", "", "v0", 600, "main", "boot", "global"}),
              listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(),
                        RouteView{"default", "10.1.0.1", "v0", 500, "main", "boot", "global"}),
              listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(),
                        RouteView{"10.3.0.0/16", "", "v0", 0, "100", "static", "link"}),
              listed.end());

    for (const Route& r : routes)
        EXPECT_EQ(manager.delRoute(v0, r), 0) << r.getDst();
    EXPECT_EQ(ours(), before);
    EXPECT_EQ(ours(), theirs());
    // The fixture's interface list logged the emulator's refusal of the statistics request.
    SKIP_UNDER_EMULATOR(kEmulatorLacksLinkStats);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KernelRoutes, KernelRefusalsCarryTheirCodes) {
    Route route = make(AF_INET, "192.168.144.0", 24, "0.0.0.0", 600);
    EXPECT_EQ(manager.addRoute(v0, route), 0);
    // Adds are sent with the create and exclusive flags, so a second identical route is refused
    // rather than replaced.
    EXPECT_EQ(manager.addRoute(v0, route), -1);
    EXPECT_TRUE(log.contains(4, "RTM_NEWROUTE error: File exists(-17)"));

    EXPECT_EQ(manager.addRoute(v0, make(AF_INET, "10.7.0.0", 24, "192.0.2.1", 0)), -1);
    EXPECT_TRUE(log.contains(4, "RTM_NEWROUTE error: Network is unreachable(-101)"));

    EXPECT_EQ(manager.delRoute(v0, route), 0);
    EXPECT_EQ(manager.delRoute(v0, route), -1);
    EXPECT_TRUE(log.contains(4, "RTM_DELROUTE error: No such process(-3)"));
}

TEST_F(KernelRoutes, UnknownInterfaceSendsNoOutputInterface) {
    // With output interface 0 the kernel finds the device from the gateway.
    Interface missing;
    std::snprintf(missing.ifname, sizeof(missing.ifname), "%s", "nosuch0");
    Route route = make(AF_INET, "10.8.0.0", 24, "10.1.0.1", 5);
    EXPECT_EQ(manager.addRoute(missing, route), 0);
    json added = ip("route show 10.8.0.0/24");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]["dev"], "v0");
    EXPECT_EQ(manager.delRoute(missing, route), 0);
}

}  // namespace
}  // namespace netvane::test
