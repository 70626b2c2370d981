// Requests as sent and replies as handled, against a fake kernel on a socket pair.
#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include "FakeKernel.h"
#include "LogCapture.h"
#include "netvane/AddressManager.h"
#include "netvane/InterfaceManager.h"
#include "netvane/RouteManager.h"

namespace netvane::test {
namespace {

// Fixture for talking to the fake kernel through ctx. push() puts a message on the socket at once,
// while queue() holds replies for the request made inside call(), so a test chooses whether data
// arrives before or after the request. Queued replies need the sequence number the request is
// going to get, which is ctx->seq + 1.
class Requests : public FakeKernel {
  protected:
    void SetUp() override {
        // Has to come first, since ctx->fd is used below.
        FakeKernel::SetUp();
        // The fake peer never hangs a test: a missing reply ends receive().
        timeval timeout{2, 0};
        setsockopt(ctx->fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }

    static Interface named(const char* name, int index = 0) {
        Interface iface;
        std::snprintf(iface.ifname, sizeof(iface.ifname), "%s", name);
        iface.index = index;
        return iface;
    }

    // A message shorter than the header gives an all-zero header, so the checks on type and length
    // fail instead of the copy reading past the end.
    static nlmsghdr header_of(const Bytes& msg) {
        nlmsghdr h{};
        if (msg.size() >= sizeof(h))
            std::memcpy(&h, msg.data(), sizeof(h));
        return h;
    }

    LogCapture log;
};

TEST_F(Requests, ReceiveWithoutHandlerLogsAndLeavesTheSocketAlone) {
    push({1, 2, 3, 4});
    // The missing handler must be noticed before anything is read; otherwise the four bytes looked
    // for below would be lost.
    EXPECT_EQ(ctx->receive(), -1);
    EXPECT_TRUE(log.contains(4, "receive: ReceiveHandler not setted"));
    char byte[8];
    EXPECT_EQ(recv(ctx->fd, byte, sizeof(byte), MSG_DONTWAIT), 4);  // still queued
}

TEST_F(Requests, HandlerResultDrivesTheReceiveLoop) {
    push({1});
    push({2});
    push({3});
    std::vector<int> seen;
    // A positive result asks for the next message, zero ends the loop with success, and a negative
    // one ends it and becomes the result of receive(). This handler returns 1 for the first
    // message and 0 for the second, so the third stays queued for the handler that returns -7.
    ctx->onReceiveCallback([&seen](void* data, int size) {
        seen.push_back(static_cast<unsigned char*>(data)[0]);
        EXPECT_EQ(size, 1);
        return seen.size() < 2 ? 1 : 0;
    });
    EXPECT_EQ(ctx->receive(), 0);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));

    ctx->onReceiveCallback([](void*, int) { return -7; });
    EXPECT_EQ(ctx->receive(), -7);

    push({});  // end of stream
    // This handler always asks for more, so a result of 0 can come only from the empty message
    // ending the loop; otherwise receive() would go on until the timeout and return -1.
    ctx->onReceiveCallback([](void*, int) { return 1; });
    EXPECT_EQ(ctx->receive(), 0);

    // Nothing more arrives: the receive times out instead of hanging.
    EXPECT_EQ(ctx->receive(), -1);
    // A timeout set with SO_RCVTIMEO is reported by recv as EAGAIN.
    EXPECT_TRUE(log.contains(4, std::string("recv: ") + strerror(EAGAIN)));
}

TEST_F(Requests, LinkDumpCarriesTheNextSequenceNumberAndPortId) {
    InterfaceManager manager;
    std::vector<Interface> out;
    for (uint32_t seq : {1u, 2u}) {
        // The reply is numbered before the request exists, so the dump ends properly only if the
        // counter starts at 1 and rises by one for each request.
        queue(done_message(seq, pid));
        EXPECT_EQ(call([&] { return manager.get_interfaces(ctx.get(), out); }), 0);
        const Bytes& msg = sent();
        nlmsghdr h = header_of(msg);
        // 16 bytes of netlink header and 16 of ifinfomsg, with no attributes.
        EXPECT_EQ(msg.size(), 32u);
        EXPECT_EQ(h.nlmsg_len, 32u);
        EXPECT_EQ(h.nlmsg_type, RTM_GETLINK);
        // Request (0x1), acknowledge (0x4) and dump (0x300).
        EXPECT_EQ(h.nlmsg_flags, 0x305);
        EXPECT_EQ(h.nlmsg_seq, seq);
        EXPECT_EQ(h.nlmsg_pid, pid);
        // A zero body names no family and no index, so the dump is not narrowed to one link.
        EXPECT_EQ(Bytes(msg.begin() + 16, msg.end()), Bytes(16, 0));
    }
    EXPECT_TRUE(out.empty());
}

Bytes link_message(uint32_t seq, uint32_t pid, int index, const char* name) {
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_type = 1;
    info.ifi_flags = IFF_UP;
    // The last byte repeats the index, so a parsed address shows which message it came from.
    const unsigned char mac[6] = {2, 0, 0, 0, 0, static_cast<unsigned char>(index)};
    // The name is sent with its terminating zero, hence the length plus one.
    return Message(RTM_NEWLINK, seq, pid, info)
        .attr(IFLA_IFNAME, name, std::strlen(name) + 1)
        .attr(IFLA_ADDRESS, mac, sizeof(mac))
        .attr(IFLA_MTU, 1500)
        .bytes();
}

TEST_F(Requests, RepliesOfAnEarlierRequestAreNotTakenAsTheAnswer) {
    // The rest of an interrupted dump (sequence number of the request before) is still queued:
    // it is read off before the request, and what comes after it is told apart by the number.
    uint32_t seq = next_seq();
    push(concat({link_message(seq - 1, pid, 7, "drained0"), done_message(seq - 1, pid)}));
    // The stale done message matters as much as the stale link: taken for the answer, it would end
    // the dump before lo and eth0 are read.
    queue(concat({link_message(seq - 1, pid, 9, "stale0"), done_message(seq - 1, pid)}));
    // Replies to another port id are not ours either.
    queue(link_message(seq, pid + 1, 8, "other0"));
    // The answer spans two messages on the socket, so the manager has to keep receiving after the
    // links until the done message comes.
    queue(concat({link_message(seq, pid, 1, "lo"), link_message(seq, pid, 2, "eth0")}));
    queue(done_message(seq, pid));
    InterfaceManager manager;
    std::vector<Interface> out;
    EXPECT_EQ(call([&] { return manager.get_interfaces(ctx.get(), out); }), 0);
    // Of the five links sent, lo and eth0 alone match both the sequence number and the port id.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name(), "lo");
    EXPECT_EQ(out[1].name(), "eth0");
    EXPECT_EQ(out[1].index, 2);
    EXPECT_EQ(out[1].mtu, 1500u);
    EXPECT_EQ(out[1].address[5], 2);
}

TEST_F(Requests, KernelErrorsEndTheRequestWithTheirText) {
    InterfaceManager interfaces;
    std::vector<Interface> out;
    // The caller sees -1 whatever the kernel's code is; the code itself appears in the log, here
    // as "(-1)" because EPERM is 1.
    queue(error_message(next_seq(), pid, -EPERM));
    EXPECT_EQ(call([&] { return interfaces.get_interfaces(ctx.get(), out); }), -1);
    EXPECT_TRUE(log.contains(4, "RTM_GETLINK error: Operation not permitted(-1)"));

    Interface iface = named("eth0");
    // In netlink an error message with code 0 is the acknowledgement, so this request succeeds.
    queue(error_message(next_seq(), pid, 0));
    EXPECT_EQ(call([&] { return interfaces.set_link_state(ctx.get(), iface, true); }), 0);
    queue(error_message(next_seq(), pid, -ENODEV));
    EXPECT_EQ(call([&] { return interfaces.set_link_state(ctx.get(), named("nosuch0"), false); }), -1);
    EXPECT_TRUE(log.contains(4, "RTM_SETLINK error for nosuch0: No such device(-19)"));

    AddressManager addresses;
    Address address;
    address.set(AF_INET, "192.168.144.80", 24, 0, 128);
    queue(error_message(next_seq(), pid, -EEXIST));
    EXPECT_EQ(call([&] { return addresses.add_address(ctx.get(), iface, address); }), -1);
    EXPECT_TRUE(log.contains(4, "Netlink error: File exists(-17)"));

    RouteManager routes;
    Route route;
    route.set(AF_INET, "192.168.144.0", 24, "0.0.0.0", 600);
    queue(error_message(next_seq(), pid, -ENETUNREACH));
    EXPECT_EQ(call([&] { return routes.add_route(ctx.get(), iface, route); }), -1);
    EXPECT_TRUE(log.contains(4, "RTM_NEWROUTE error: Network is unreachable(-101)"));
    queue(error_message(next_seq(), pid, -ESRCH));
    EXPECT_EQ(call([&] { return routes.del_route(ctx.get(), iface, route); }), -1);
    EXPECT_TRUE(log.contains(4, "RTM_DELROUTE error: No such process(-3)"));
}

TEST_F(Requests, LinkChangeNamesTheLinkOnly) {
    queue(error_message(next_seq(), pid, 0));
    InterfaceManager manager;
    // Fifteen characters is the longest interface name Linux allows, and the index 5 is there to
    // show that it is not sent.
    ASSERT_EQ(call([&] { return manager.set_link_state(ctx.get(), named("abcdefghijklmno", 5), true); }), 0);
    const Bytes& msg = sent();
    nlmsghdr h = header_of(msg);
    EXPECT_EQ(h.nlmsg_type, RTM_SETLINK);
    EXPECT_EQ(h.nlmsg_flags, 0x005);
    // Header and ifinfomsg take 32 bytes; the attribute takes 4 for its own header and 16 for the
    // name with its zero, so no padding is needed.
    EXPECT_EQ(h.nlmsg_len, 32u + 20u);
    ifinfomsg info;
    std::memcpy(&info, msg.data() + 16, sizeof(info));
    // With index 0 the kernel finds the link by the name attribute.
    EXPECT_EQ(info.ifi_index, 0);
    EXPECT_EQ(info.ifi_flags, 1u);
    // ifi_change is the mask of flags to alter. With just IFF_UP in it, the link's other flags
    // keep their values.
    EXPECT_EQ(info.ifi_change, 1u);
    auto attrs = attributes(msg, 32);
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].first, IFLA_IFNAME);
    // The count of 16 takes in the literal's terminating zero, so the attribute must carry it as
    // well.
    EXPECT_EQ(std::string(attrs[0].second.begin(), attrs[0].second.end()),
              std::string("abcdefghijklmno", 16));
}

TEST_F(Requests, StatisticsOfTheRequestedIndexOnly) {
    // Each counter is the base plus its own offset, so a swapped field or the wrong interface
    // shows in the value: rx_packets must be 201 for index 4, where the message for index 1 would
    // give 101.
    auto stats_message = [this](int index, uint64_t base) {
        if_stats_msg header{};
        header.ifindex = static_cast<uint32_t>(index);
        rtnl_link_stats64 s{};
        s.rx_packets = base + 1;
        s.tx_packets = base + 2;
        s.rx_bytes = base + 3;
        s.tx_bytes = base + 4;
        s.rx_errors = base + 5;
        s.tx_errors = base + 6;
        s.rx_dropped = base + 7;
        s.tx_dropped = base + 8;
        return Message(RTM_NEWSTATS, ctx->seq + 1, pid, header)
            .attr(IFLA_STATS_LINK_64, &s, sizeof(s))
            .bytes();
    };
    // The message for index 1 comes first in the same buffer, so it has to be passed over without
    // ending the walk.
    queue(concat({stats_message(1, 100), stats_message(4, 200)}));
    queue(done_message(next_seq(), pid));
    Interface iface = named("eth0", 4);
    // A leftover value, to show that counters are replaced: adding would give 302 instead of 203.
    iface.rx_bytes = 99;
    InterfaceManager manager;
    ASSERT_EQ(call([&] { return manager.get_interface_stats(ctx.get(), iface); }), 0);
    const Bytes& msg = sent();
    EXPECT_EQ(header_of(msg).nlmsg_type, RTM_GETSTATS);
    // 16 bytes of netlink header and 12 of if_stats_msg.
    EXPECT_EQ(header_of(msg).nlmsg_len, 28u);
    if_stats_msg request;
    std::memcpy(&request, msg.data() + 16, sizeof(request));
    EXPECT_EQ(request.ifindex, 4u);
    // Bit 0 of the mask asks for IFLA_STATS_LINK_64, the one attribute the reply carries.
    EXPECT_EQ(request.filter_mask, 1u);
    EXPECT_EQ(iface.rx_packets, 201u);
    EXPECT_EQ(iface.tx_packets, 202u);
    EXPECT_EQ(iface.rx_bytes, 203u);
    EXPECT_EQ(iface.tx_bytes, 204u);
    EXPECT_EQ(iface.rx_errors, 205u);
    EXPECT_EQ(iface.tx_errors, 206u);
    EXPECT_EQ(iface.rx_dropped, 207u);
    EXPECT_EQ(iface.tx_dropped, 208u);
}

TEST_F(Requests, AddressChangesCarryLocalAddressAndFlags) {
    struct Case {
        unsigned char family;
        const char* text;
        bool add;
        size_t length;
        std::vector<uint16_t> attrs;
    };
    // The lengths start from 24 bytes, 16 of netlink header and 8 of ifaddrmsg. An IPv4 address
    // attribute adds 8, an IPv6 one 20, and the flags 8: the IPv4 add has 24 + 8 + 8 + 8 = 48, the
    // IPv6 delete 24 + 20 + 20 = 64.
    const Case cases[] = {
        {AF_INET, "192.168.144.80", true, 48, {IFA_LOCAL, IFA_ADDRESS, IFA_FLAGS}},
        {AF_INET6, "2001:db8::80", true, 72, {IFA_LOCAL, IFA_ADDRESS, IFA_FLAGS}},
        {AF_INET, "192.168.144.80", false, 40, {IFA_LOCAL, IFA_ADDRESS}},
        {AF_INET6, "2001:db8::80", false, 64, {IFA_LOCAL, IFA_ADDRESS}},
    };
    AddressManager manager;
    Interface iface = named("eth0", 3);
    for (const Case& c : cases) {
        Address address;
        // The flags 0x180 need more than the eight bits of ifa_flags, so header and attribute must
        // differ below: the header keeps the low byte 0x80, the attribute the whole value.
        ASSERT_EQ(address.set(c.family, c.text, 24, 0, 0x180), 0);
        queue(error_message(next_seq(), pid, 0));
        EXPECT_EQ(call([&] {
                      return c.add ? manager.add_address(ctx.get(), iface, address)
                                   : manager.del_address(ctx.get(), iface, address);
                  }),
                  0);
        const Bytes& msg = sent();
        nlmsghdr h = header_of(msg);
        EXPECT_EQ(h.nlmsg_len, c.length) << c.text;
        EXPECT_EQ(msg.size(), c.length);
        EXPECT_EQ(h.nlmsg_type, c.add ? RTM_NEWADDR : RTM_DELADDR);
        // Adds set create (0x400) and exclusive (0x200) besides request and acknowledge, so an
        // existing address is an error rather than being replaced.
        EXPECT_EQ(h.nlmsg_flags, c.add ? 0x605 : 0x005);
        ifaddrmsg header;
        std::memcpy(&header, msg.data() + 16, sizeof(header));
        EXPECT_EQ(header.ifa_family, c.family);
        EXPECT_EQ(header.ifa_prefixlen, 24);
        EXPECT_EQ(header.ifa_flags, 0x80);
        EXPECT_EQ(header.ifa_index, 3u);
        auto attrs = attributes(msg, 24);
        std::vector<uint16_t> types;
        for (const auto& a : attrs)
            types.push_back(a.first);
        // The comparison covers order too, and the checks on attrs[0] and attrs[2] rely on the
        // local address coming first and the flags last.
        EXPECT_EQ(types, c.attrs);
        size_t size = c.family == AF_INET ? 4 : 16;
        EXPECT_EQ(attrs[0].second, Bytes(address.local, address.local + size));
        if (c.add) {
            // 0x180 as four bytes in host order, written here for a little-endian machine.
            EXPECT_EQ(attrs[2].second, (Bytes{0x80, 0x01, 0, 0}));
        }
    }
}

TEST_F(Requests, UnknownFamilyIsRefusedWithoutSending) {
    AddressManager addresses;
    RouteManager routes;
    Interface iface = named("eth0", 3);
    // A default Address or Route has no family that can be sent. The managers are called directly,
    // not through call(), because no request goes out that would need an answer.
    EXPECT_EQ(addresses.add_address(ctx.get(), iface, Address()), -1);
    EXPECT_EQ(addresses.del_address(ctx.get(), iface, Address()), -1);
    EXPECT_EQ(routes.add_route(ctx.get(), iface, Route()), -1);
    EXPECT_EQ(routes.del_route(ctx.get(), iface, Route()), -1);
    // The refusal comes before a sequence number is used up, so the numbering of later requests is
    // not disturbed.
    EXPECT_EQ(ctx->seq, 0u);
    EXPECT_TRUE(nothing_sent());
    EXPECT_EQ(log.lines().size(), 4u);
    EXPECT_TRUE(log.contains(4, "Unknown address family"));
}

TEST_F(Requests, RouteChangesCarryDestinationGatewayPriorityAndOutputInterface) {
    struct Case {
        unsigned char family;
        const char* dst;
        const char* gw;
        const char* ifname;
        bool add;
        size_t length;
    };
    // The lengths start from 28 bytes, 16 of netlink header and 12 of rtmsg. Priority and output
    // interface add 8 each; destination and gateway add 8 each for IPv4 and 20 each for IPv6,
    // which gives 60 and 84. A zero gateway and an unknown interface do not shorten the message,
    // since their attributes are sent all the same.
    const Case cases[] = {
        {AF_INET, "192.168.144.0", "0.0.0.0", "lo", true, 60},
        {AF_INET, "default", "192.168.144.1", "nosuch0", false, 60},
        {AF_INET6, "2001:db8:1::", "fe80::1", "lo", true, 84},
        {AF_INET6, "2001:db8:1::", "fe80::1", "lo", false, 84},
    };
    RouteManager manager;
    for (const Case& c : cases) {
        Route route;
        ASSERT_EQ(route.set(c.family, c.dst, 24, c.gw, 600), 0);
        queue(error_message(next_seq(), pid, 0));
        Interface iface = named(c.ifname);
        EXPECT_EQ(call([&] {
                      return c.add ? manager.add_route(ctx.get(), iface, route)
                                   : manager.del_route(ctx.get(), iface, route);
                  }),
                  0);
        const Bytes& msg = sent();
        nlmsghdr h = header_of(msg);
        EXPECT_EQ(h.nlmsg_len, c.length) << c.dst;
        EXPECT_EQ(h.nlmsg_type, c.add ? RTM_NEWROUTE : RTM_DELROUTE);
        EXPECT_EQ(h.nlmsg_flags, c.add ? 0x605 : 0x005);
        rtmsg header;
        std::memcpy(&header, msg.data() + 16, sizeof(header));
        EXPECT_EQ(header.rtm_family, c.family);
        EXPECT_EQ(header.rtm_dst_len, route.dst_len);
        // Main table, protocol boot and type unicast, expected for deletes as well as adds.
        EXPECT_EQ(header.rtm_table, 254);
        EXPECT_EQ(header.rtm_protocol, 3);
        EXPECT_EQ(header.rtm_type, 1);
        auto attrs = attributes(msg, 28);
        ASSERT_EQ(attrs.size(), 4u);
        size_t size = c.family == AF_INET ? 4 : 16;
        EXPECT_EQ(attrs[0], std::make_pair(uint16_t{RTA_DST}, Bytes(route.dst, route.dst + size)));
        EXPECT_EQ(attrs[1],
                  std::make_pair(uint16_t{RTA_GATEWAY}, Bytes(route.gateway, route.gateway + size)));
        // 600 is 0x258, so its little-endian bytes are 58 02 00 00.
        EXPECT_EQ(attrs[2], std::make_pair(uint16_t{RTA_PRIORITY}, (Bytes{0x58, 0x02, 0, 0})));
        // The interface passed in has index 0, so the manager must look the index up by name. For
        // nosuch0 the lookup gives 0, and that 0 is still sent.
        uint32_t oif = if_nametoindex(c.ifname);
        EXPECT_EQ(attrs[3],
                  std::make_pair(uint16_t{RTA_OIF}, Bytes(reinterpret_cast<unsigned char*>(&oif),
                                                          reinterpret_cast<unsigned char*>(&oif) + 4)));
    }
}

TEST_F(Requests, AddressDumpKeepsTheInterfacesAddresses) {
    auto address_message = [this](unsigned char family, int index, const char* text) {
        ifaddrmsg header{};
        header.ifa_family = family;
        header.ifa_prefixlen = 24;
        header.ifa_index = static_cast<uint32_t>(index);
        unsigned char bytes[16] = {};
        // For AF_PACKET the conversion fails and the bytes stay zero, which does no harm because
        // that message is there for its family.
        inet_pton(family, text, bytes);
        return Message(RTM_NEWADDR, ctx->seq + 1, pid, header)
            .attr(IFA_ADDRESS, bytes, family == AF_INET ? 4 : 16)
            .bytes();
    };
    // The first address belongs to index 2 and is dropped. The last one belongs to index 3 but has
    // an unsupported family: it is logged and left out, and the dump still returns 0.
    queue(concat({address_message(AF_INET, 2, "10.0.0.2"), address_message(AF_INET, 3, "10.0.0.3"),
                  address_message(AF_INET6, 3, "2001:db8::3"), address_message(AF_PACKET, 3, "")}));
    queue(done_message(next_seq(), pid));
    AddressManager manager;
    std::vector<Address> out;
    EXPECT_EQ(call([&] { return manager.get_addresses(ctx.get(), named("eth0", 3), out); }), 0);
    const Bytes& msg = sent();
    EXPECT_EQ(header_of(msg).nlmsg_type, RTM_GETADDR);
    EXPECT_EQ(header_of(msg).nlmsg_len, 24u);
    EXPECT_EQ(header_of(msg).nlmsg_flags, 0x305);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].family, AF_INET);
    EXPECT_EQ(out[0].address[3], 3);
    EXPECT_EQ(out[1].family, AF_INET6);
    EXPECT_TRUE(log.contains(4, "Unknown address family"));
}

TEST_F(Requests, RouteDumpKeepsUnicastRoutes) {
    auto route_message = [this](unsigned char family, unsigned char type, unsigned char table) {
        rtmsg header{};
        header.rtm_family = family;
        header.rtm_dst_len = 8;
        header.rtm_type = type;
        header.rtm_table = table;
        // The remaining bytes are zero, so with prefix length 8 the IPv4 destination reads
        // 10.0.0.0.
        unsigned char dst[16] = {10};
        return Message(RTM_NEWROUTE, ctx->seq + 1, pid, header)
            .attr(RTA_DST, dst, family == AF_INET ? 4 : 16)
            .attr(RTA_OIF, 2)
            .attr(RTA_PRIORITY, 700)
            .bytes();
    };
    // Routes are chosen by type, not by table: the local and broadcast ones go, while the unicast
    // route in table 100 stays.
    queue(concat({route_message(AF_INET, RTN_UNICAST, 254), route_message(AF_INET, RTN_LOCAL, 255),
                  route_message(AF_INET, RTN_BROADCAST, 255), route_message(AF_INET6, RTN_UNICAST, 100)}));
    queue(done_message(next_seq(), pid));
    RouteManager manager;
    std::vector<Route> out;
    EXPECT_EQ(call([&] { return manager.get_routes(ctx.get(), out); }), 0);
    EXPECT_EQ(header_of(sent()).nlmsg_len, 28u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].family, AF_INET);
    EXPECT_EQ(out[0].oif, 2);
    EXPECT_EQ(out[0].metric, 700);
    EXPECT_EQ(out[0].getDst(), "10.0.0.0");
    EXPECT_EQ(out[1].family, AF_INET6);
    EXPECT_EQ(out[1].table, 100);
    EXPECT_TRUE(log.lines().empty());  // skipped routes are not logged
}

TEST(Parse, RawIpLinkAndOverlongName) {
    ifinfomsg info{};
    // This type does not fit a signed 16-bit field, where it would turn negative.
    info.ifi_type = 65534;
    info.ifi_index = 6;
    const unsigned char shortAddress[4] = {1, 2, 3, 4};
    Message msg(RTM_NEWLINK, 1, 1, info);
    // 26 letters and the terminating zero; the parser must cut this to the 15 characters that
    // leave room for a zero.
    msg.attr(IFLA_IFNAME, "abcdefghijklmnopqrstuvwxyz", 27)
        .attr(IFLA_ADDRESS, shortAddress, 4)
        .attr(IFLA_LINK, 3);
    Interface iface;
    InterfaceManager manager;
    EXPECT_EQ(manager.parse_interface(msg.nlmsg(), iface), 0);
    EXPECT_EQ(iface.name(), "abcdefghijklmno");
    // A hardware address that is not six bytes long is left out entirely rather than copied in
    // part.
    EXPECT_EQ(Bytes(iface.address, iface.address + 6), Bytes(6, 0));
    EXPECT_EQ(iface.link, 3);
    EXPECT_EQ(iface.type, 65534);
}

TEST(Parse, AttributeRunningPastTheMessageEndsTheWalk) {
    ifinfomsg info{};
    Bytes bytes = Message(RTM_NEWLINK, 1, 1, info).attr(IFLA_MTU, 9000).attr(IFLA_IFNAME, "eth0", 5).bytes();
    nlattr broken{200, IFLA_IFNAME};  // the name attribute claims more than the message holds
    // Offset 40 is where the name attribute starts: 16 bytes of netlink header, 16 of ifinfomsg
    // and 8 for the MTU attribute.
    std::memcpy(bytes.data() + 40, &broken, sizeof(broken));
    Interface iface;
    InterfaceManager manager;
    // The return value is not checked; what counts is that the MTU read before the broken
    // attribute is kept and the name stays empty.
    manager.parse_interface(reinterpret_cast<const nlmsghdr*>(bytes.data()), iface);
    EXPECT_EQ(iface.mtu, 9000u);
    EXPECT_EQ(iface.name(), "");
}

TEST(Parse, AddressFlagsAttributeWidensTheHeaderFlags) {
    ifaddrmsg header{};
    header.ifa_family = AF_INET;
    header.ifa_flags = IFA_F_PERMANENT;
    header.ifa_scope = 253;
    header.ifa_index = 4;
    const unsigned char local[4] = {192, 168, 144, 80};
    const unsigned char peer[4] = {192, 168, 144, 1};
    Message msg(RTM_NEWADDR, 1, 1, header);
    // On a point-to-point link IFA_ADDRESS is the far end and IFA_LOCAL the interface's own
    // address, so the two must not land in the same field.
    msg.attr(IFA_ADDRESS, peer, 4)
        .attr(IFA_LOCAL, local, 4)
        .attr(IFA_FLAGS, IFA_F_PERMANENT | IFA_F_NOPREFIXROUTE);
    Address address;
    AddressManager manager;
    ASSERT_EQ(manager.parse_address(msg.nlmsg(), address), 0);
    // 0x80 for permanent plus 0x200 for no prefix route. The second bit does not fit the eight-bit
    // header field, so the attribute has to win over it.
    EXPECT_EQ(address.flags, 0x280u);
    EXPECT_EQ(address.scope, 253);
    EXPECT_EQ(address.index, 4);
    EXPECT_EQ(Bytes(address.local, address.local + 4), Bytes(local, local + 4));
    EXPECT_EQ(Bytes(address.address, address.address + 4), Bytes(peer, peer + 4));
}

}  // namespace
}  // namespace netvane::test
