#include "network/NetworkInterfaces.h"

#include <arpa/inet.h>

#include <cstring>

#include "Netns.h"

namespace {

using nlohmann::json;

std::string mask_of(int prefix) {
    in_addr a;
    a.s_addr = htonl(prefix == 0 ? 0 : ~0u << (32 - prefix));
    return inet_ntoa(a);
}

class NetworkInterfaces : public NetnsTest {};

TEST_F(NetworkInterfaces, ListMatchesIpAddr) {
    run("ip link add v0 type veth peer name v1 && ip link set v0 up");
    run("ip addr add 10.70.0.1/24 dev v0 && ip addr add 10.70.1.1/16 dev v0 label v0:1");
    run("ip addr add 192.168.99.9/30 dev v1");  // an address on an interface that is down
    run("ip link add abcdefghijklmno type veth peer name p1 && ip link set abcdefghijklmno up");
    run("ip addr add 10.71.0.1/32 dev abcdefghijklmno");

    interface_info list[16];
    std::memset(list, 0x7f, sizeof(list));  // no zero to lean on
    const int count = get_network_interfaces(list, 16);

    json expected = json::array();
    for (const auto& link : ip("addr show"))
        for (const auto& a : link["addr_info"])
            if (a["family"] == "inet")
                expected.push_back({a.value("label", link["ifname"].get<std::string>()), a["local"],
                                    mask_of(a["prefixlen"].get<int>()),
                                    link["flags"].dump().find("\"UP\"") != std::string::npos});
    ASSERT_EQ(expected.size(), 5u);  // lo, v0 twice, v1, the 15-character name
    ASSERT_EQ(count, static_cast<int>(expected.size()));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(expected[i].dump());
        EXPECT_EQ(vornapp::field_text(list[i].name), expected[i][0].get<std::string>());
        EXPECT_EQ(vornapp::field_text(list[i].ip), expected[i][1].get<std::string>());
        EXPECT_EQ(vornapp::field_text(list[i].netmask), expected[i][2].get<std::string>());
        EXPECT_EQ(list[i].up != 0, expected[i][3].get<bool>());
        EXPECT_EQ(list[i].name[sizeof(list[i].name) - 1], '\0');
    }

    // A short table gets the first records; unusable arguments are an error.
    interface_info two[2];
    EXPECT_EQ(get_network_interfaces(two, 2), 2);
    EXPECT_EQ(vornapp::field_text(two[1].ip), vornapp::field_text(list[1].ip));
    EXPECT_EQ(get_network_interfaces(two, 0), 0);
    EXPECT_EQ(get_network_interfaces(nullptr, 4), -1);
    EXPECT_EQ(get_network_interfaces(two, -1), -1);
}

TEST(NetmaskToCidr, PrefixLengthOfContiguousMasksOnly) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"255.255.255.0", 24}, {"255.255.255.255", 32}, {"0.0.0.0", 0},
        {"255.255.128.0", 17}, {"128.0.0.0", 1},        {"255.0.255.0", -1},
        {"255.255.255.1", -1}, {"0.255.255.255", -1},   {"", -1},
        {"mask", -1},          {"255.255.255", -1},     {"255.255.255.0 ", -1},
        {"256.0.0.0", -1},     {"255.255.255.0/24", -1}};
    for (const auto& [text, prefix] : cases)
        EXPECT_EQ(netmask_to_cidr(std::string(text)), prefix) << text;
}

TEST(NetmaskToCidr, RecordFieldIsReadWithinItsWidth) {
    interface_info info{};
    std::memcpy(info.netmask, "255.255.255.255", 16);
    EXPECT_EQ(netmask_to_cidr(info.netmask), 32);
    std::memset(info.netmask, '2', sizeof(info.netmask));  // full field, no terminating zero
    info.up = 0x35353535;                                  // "5555" right behind it
    EXPECT_EQ(netmask_to_cidr(info.netmask), -1);
}

}  // namespace
