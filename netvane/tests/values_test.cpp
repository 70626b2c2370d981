/*
 * Checks the route, address and interface value types without going through anything but their own
 * methods. Each test fills an object, through set() or by assigning fields directly, then compares
 * the stored fields or the text that printInfo() and printStats() log. A LogCapture is declared
 * ahead of the calls whose lines are compared, so its scope decides which lines a test sees. The
 * expected strings fix the exact spacing, tabs and trailing blanks.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LogCapture.h"
#include "netvane/Address.h"
#include "netvane/Interface.h"
#include "netvane/Route.h"

namespace {

using netvane::Address;
using netvane::Interface;
using netvane::Route;
using netvane::test::LogCapture;

// Reads four bytes in network order. The buffer fits the longest IPv4 text with its NUL, and the
// returned string copies it before the buffer goes away.
std::string ipv4(const unsigned char* bytes) {
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, bytes, text, sizeof(text));
}

TEST(RouteSet, DefaultDestinationIgnoresThePrefixLength) {
    Route route;
    ASSERT_EQ(route.set(AF_INET, "default", 24, "192.168.144.1", 600), 0);
    EXPECT_EQ(ipv4(route.dst), "0.0.0.0");
    EXPECT_EQ(route.dst_len, 0);
    EXPECT_EQ(route.getDst(), "default");
    EXPECT_EQ(route.getGw(), "192.168.144.1");
    // set() takes no argument for these four, so they are its own defaults; the row test below
    // shows their names: MAIN, BOOT, UNIVERSE and UNICAST.
    EXPECT_EQ(route.table, 254);
    EXPECT_EQ(route.protocol, 3);
    EXPECT_EQ(route.scope, 0);
    EXPECT_EQ(route.type, 1);
    EXPECT_EQ(route.getMetric(), 600);
}

TEST(RouteSet, Ipv6DefaultIsTheAllZeroDestination) {
    Route route;
    ASSERT_EQ(route.set(AF_INET6, "default", 64, "fe80::1", 1024), 0);
    EXPECT_EQ(route.getDst(), "default");
    EXPECT_EQ(route.getDstLen(), 0);
    EXPECT_EQ(route.getGw(), "fe80::1");
}

TEST(RouteSet, TextsThatDoNotParseAreRefused) {
    struct Case {
        unsigned char family;
        const char* dst;
        const char* gw;
    };
    const Case cases[] = {
        {AF_INET, "192.168.144.0", ""},     {AF_INET, "192.168.144", "0.0.0.0"},
        {AF_INET, "2001:db8::", "0.0.0.0"}, {AF_INET6, "2001:db8::", "10.0.0.1"},
        {AF_UNSPEC, "default", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        // A fresh capture per case keeps the count below at one line.
        LogCapture log;
        Route route;
        EXPECT_EQ(route.set(c.family, c.dst, 24, c.gw, 1), -1) << c.dst << " via " << c.gw;
        EXPECT_EQ(route.family, 0);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].level, 4);
        // rfind with position 0 can match only at the start, so this is a prefix test; the reason
        // after it is left open.
        EXPECT_EQ(log.lines()[0].text.rfind("inet_pton: ", 0), 0u) << log.lines()[0].text;
    }
}

TEST(RouteInfo, RowColumnsAndLabels) {
    LogCapture log;
    Route route;
    ASSERT_EQ(route.set(AF_INET, "192.168.144.0", 24, "0.0.0.0", 600), 0);
    route.printInfo();
    route.flags = 0xff00;  // every named flag: the label is cut to 31 characters
    route.printInfo();
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].level, 1);
    // No output interface: an empty interface column.
    EXPECT_EQ(log.lines()[0].text,
              "192.168.144.0            /24   0.0.0.0                                   600      "
              "proto(3): BOOT       scope(0): UNIVERSE   type(1): UNICAST     table(254): MAIN     "
              "flags(0x0000): ");
    const std::string& cut = log.lines()[1].text;
    // "flags(0xff00): " takes 15 of the 31 characters, leaving 16 for names, so the third one
    // stops after two letters.
    EXPECT_EQ(cut.substr(cut.rfind("flags(")), std::string("flags(0xff00): NOTIFY CLONED EQ"));
}

TEST(AddressSet, ParsesIntoLocalAndAddress) {
    Address address;
    ASSERT_EQ(address.set(AF_INET, "192.168.144.80", 24, 0, 128), 0);
    EXPECT_EQ(ipv4(address.local), "192.168.144.80");
    // Compares the whole field, not just the four bytes an IPv4 address uses.
    EXPECT_EQ(std::memcmp(address.local, address.address, sizeof(address.local)), 0);
    EXPECT_EQ(address.prefixlen, 24);
    EXPECT_EQ(address.flags, 128u);
    EXPECT_EQ(address.index, 0);

    LogCapture log;
    address.index = 3;
    address.printInfo();
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"\t192.168.144.80/24", "\t192.168.144.80", "\tscope(0): UNIVERSE",
                                        "\tflags(0x0080): PERMANENT ", "\tindex: 3"}));

    Address bad;
    EXPECT_EQ(bad.set(AF_INET, "192.168.144.800", 24, 0, 128), -1);
    EXPECT_EQ(bad.family, 0);
}

TEST(AddressInfo, FlagAndScopeNames) {
    LogCapture log;
    Address address;
    address.family = AF_INET6;
    address.scope = 253;
    // Gives 0x842; the names are expected from the lowest bit up: 0x02, 0x40, 0x800.
    address.flags = 0x802 | 0x40;
    address.printInfo();
    EXPECT_TRUE(log.contains(2, "\tscope(253): LINK"));
    EXPECT_TRUE(log.contains(2, "\tflags(0x0842): NODAD TENTATIVE STABLE_PRIVACY "));
}

TEST(InterfaceInfo, DumpLines) {
    LogCapture log;
    Interface iface;
    // Fifteen characters and the NUL fill 16 bytes, the longest interface name Linux allows.
    std::strcpy(iface.ifname, "abcdefghijklmno");
    const unsigned char mac[6] = {0x02, 0xab, 0x00, 0x10, 0xff, 0x01};
    std::memcpy(iface.address, mac, 6);
    std::memset(iface.broadcast, 0xff, 6);
    iface.mtu = 1500;
    iface.index = 7;
    iface.link = 2;
    iface.flags = 0x41;
    iface.type = 1;
    // The largest 64-bit value, which would print as -1 if the counter were formatted as signed.
    iface.rx_bytes = 18446744073709551615ull;
    iface.tx_dropped = 5;
    EXPECT_EQ(iface.name(), "abcdefghijklmno");
    iface.printInfo();
    iface.printStats();
    EXPECT_EQ(
        log.texts(),
        (std::vector<std::string>{
            "abcdefghijklmno:", "\tmac: 02:ab:00:10:ff:01", "\tbrd: ff:ff:ff:ff:ff:ff", "\tmtu: 1500",
            "\tindex: 7", "\tlink: 2", "\tflags(0x0041): UP RUNNING ", "\ttype(1): (Ethernet)", "Stats:",
            "\trx_bytes 18446744073709551615\trx_packets 0\trx_errors 0\trx_dropped 0\ttx_bytes 0"
            "\ttx_packets 0\ttx_errors 0\ttx_dropped 5"}));
}

TEST(InterfaceInfo, TypeNames) {
    // 65534 stands for a type without a name: the number is still printed and the label ends after
    // the blank.
    const std::pair<uint16_t, const char*> cases[] = {
        {772, "\ttype(772): (Loopback)"}, {512, "\ttype(512): (PPP)"}, {65534, "\ttype(65534): "}};
    for (const auto& [type, line] : cases) {
        LogCapture log;
        Interface iface;
        iface.type = type;
        iface.printInfo();
        // Relies on the type line being the last one printInfo() logs.
        EXPECT_EQ(log.lines().back().text, line);
    }
}

}  // namespace
