/*
 * Adds, lists and deletes addresses on a veth pair through AddressManager and checks the results
 * against ip's JSON output or the kernel's logged error codes. SetUp creates the pair and looks up
 * both ends through InterfaceManager, because the tests need the kernel's indexes. The comparison
 * helper fetches both lists and pairs them by position, so it relies on the library keeping the
 * order in which the kernel reports addresses.
 */
#include <arpa/inet.h>
#include <sys/socket.h>

#include <map>

#include "Emulator.h"
#include "LogCapture.h"
#include "Netns.h"
#include "netvane/AddressManager.h"
#include "netvane/InterfaceManager.h"

namespace netvane::test {
namespace {

using nlohmann::json;

class KernelAddresses : public Netns {
  protected:
    void SetUp() override {
        Netns::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function. Without this
        // check the veth pair would be created in whatever namespace the process is still in.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Only v0 is brought up; v1 stays down so that the empty-list test finds no address on it.
        run("ip link add v0 type veth peer name v1 && ip link set v0 up");
        for (const Interface& iface : InterfaceManager().getNetworkInterfaces()) {
            if (iface.name() == "v0")
                v0 = iface;
            if (iface.name() == "v1")
                v1 = iface;
        }
        // The kernel numbers links from 1, so 0 means that v0 was not found.
        ASSERT_NE(v0.index, 0);
    }

    static Address make(unsigned char family, const char* text, unsigned char prefixlen,
                        unsigned flags = 0x80) {
        Address address;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(address.set(family, text, prefixlen, 0, flags), 0) << text;
        return address;
    }

    // The interface's addresses as ip lists them, beside the library's, field by field.
    void expect_same_as_ip(const Interface& iface) {
        std::vector<Address> ours;
        EXPECT_EQ(manager.get_addresses(ctx, iface, ours), 0);
        json info = ip("addr show dev " + iface.name())[0]["addr_info"];
        // Fatal on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(ours.size(), info.size()) << info.dump();
        const std::map<std::string, int> scopes = {
            {"global", 0}, {"site", 200}, {"link", 253}, {"host", 254}};
        for (size_t i = 0; i < ours.size(); ++i) {
            const Address& a = ours[i];
            const json& b = info[i];
            SCOPED_TRACE(b.dump());
            EXPECT_EQ(a.family, b["family"] == "inet" ? AF_INET : AF_INET6);
            char text[INET6_ADDRSTRLEN] = {};
            // IPv6 addresses come as the address attribute alone, IPv4 ones with the local one.
            inet_ntop(a.family, a.family == AF_INET ? a.local : a.address, text, sizeof(text));
            EXPECT_EQ(text, b["local"].get<std::string>());
            EXPECT_EQ(a.prefixlen, b["prefixlen"].get<int>());
            EXPECT_EQ(a.scope, scopes.at(b["scope"].get<std::string>()));
            EXPECT_EQ(a.index, iface.index);
            // ip prints these keys only when they are true, so a missing key counts as false. The
            // last one is inverted: an address is dynamic when bit 0x80 is clear.
            EXPECT_EQ((a.flags & 0x01) != 0, b.value("secondary", false));
            EXPECT_EQ((a.flags & 0x02) != 0, b.value("nodad", false));
            EXPECT_EQ((a.flags & 0x80) == 0, b.value("dynamic", false));
        }
    }

    AddressManager manager;
    Interface v0;
    Interface v1;
    LogCapture log;
};

TEST_F(KernelAddresses, AddListAndDeleteIpv4AndIpv6) {
    // The third address shares subnet and prefix length with the first and so becomes its
    // secondary, while the /30 one stays a primary. The IPv6 addresses carry 0x82, that is 0x80
    // plus the nodad bit 0x02, so they skip duplicate address detection.
    const Address addresses[] = {make(AF_INET, "192.168.144.80", 24), make(AF_INET, "192.168.144.90", 30),
                                 make(AF_INET, "192.168.144.100", 24),
                                 make(AF_INET6, "2001:db8::80", 64, 0x82),
                                 make(AF_INET6, "fd00:1::7", 48, 0x82)};
    for (const Address& a : addresses)
        EXPECT_EQ(manager.addAddress(v0, a), 0);
    expect_same_as_ip(v0);
    EXPECT_EQ(manager.getAddresses(v0).size(), ip("addr show dev v0")[0]["addr_info"].size());

    // Secondaries first: deleting a primary address takes its secondaries with it.
    for (auto a = std::rbegin(addresses); a != std::rend(addresses); ++a)
        EXPECT_EQ(manager.delAddress(v0, *a), 0);
    expect_same_as_ip(v0);
    json left = ip("addr show dev v0");
    for (const auto& b : left[0]["addr_info"])
        EXPECT_EQ(b["scope"], "link");  // only the link-local address the kernel made is left
    // The fixture's interface list logged the emulator's refusal of the statistics request.
    SKIP_UNDER_EMULATOR(kEmulatorLacksLinkStats);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KernelAddresses, KernelRefusalsCarryTheirCodes) {
    Address address = make(AF_INET, "192.168.144.80", 24);
    EXPECT_EQ(manager.addAddress(v0, address), 0);
    // The same address again: the caller gets plain -1, and the kernel's own code, -17, appears
    // only in the log.
    EXPECT_EQ(manager.addAddress(v0, address), -1);
    EXPECT_TRUE(log.contains(4, "Netlink error: File exists(-17)"));

    Address missing = make(AF_INET6, "2001:db8::99", 64);
    EXPECT_EQ(manager.delAddress(v0, missing), -1);
    EXPECT_TRUE(log.contains(4, "Netlink error: Cannot assign requested address(-99)"));

    // Keeps v0's name and changes only the index, so the refusal shows that the index selects the
    // link.
    Interface gone = v0;
    gone.index = 999;
    EXPECT_EQ(manager.addAddress(gone, make(AF_INET, "10.0.0.1", 8)), -1);
    EXPECT_TRUE(log.contains(4, "Netlink error: No such device(-19)"));
}

TEST_F(KernelAddresses, InterfaceWithoutAddressesGivesAnEmptyList) {
    std::vector<Address> out;
    EXPECT_EQ(manager.get_addresses(ctx, v1, out), 0);  // down: not even a link-local address
    EXPECT_TRUE(out.empty());
    // ip still lists the link here, with an empty addr_info, so the two sizes compare as 0 and 0.
    expect_same_as_ip(v1);
}

}  // namespace
}  // namespace netvane::test
