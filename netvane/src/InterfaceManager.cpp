/*
 * Lists network links, reads their 64-bit traffic counters and switches a link up or down over
 * rtnetlink. getNetworkInterfaces first collects the links from one dump, then runs a statistics
 * request for each, since the context carries one request at a time. The requests go through
 * exchange, except the link state change, which sends and receives in two steps so that its log
 * lines can name the interface.
 */
#include "netvane/InterfaceManager.h"

#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cstring>

#include "Netlink.h"

namespace netvane {

using detail::Request;

int InterfaceManager::get_interfaces(NetlinkCtx* ctx, std::vector<Interface>& out) {
    Request request(RTM_GETLINK, detail::kDumpFlags, ifinfomsg{});
    return detail::exchange(
        ctx, request, "netlink_dump_request: %s(%i)",
        [this, &out](const nlmsghdr* msg) {
            if (msg->nlmsg_type != RTM_NEWLINK)
                return;
            // The entry is created first and filled in place, so attributes the kernel leaves out
            // keep the defaults of Interface.
            out.emplace_back();
            parse_interface(msg, out.back());
        },
        detail::log_kernel_error("RTM_GETLINK error: %s(%d)"));
}

int InterfaceManager::parse_interface(const nlmsghdr* msg, Interface& out) {
    constexpr size_t kAttrs = NLMSG_HDRLEN + sizeof(ifinfomsg);
    if (msg->nlmsg_len < kAttrs)
        return 0;
    ifinfomsg info;
    std::memcpy(&info, NLMSG_DATA(msg), sizeof(info));
    out.family = info.ifi_family;
    out.type = info.ifi_type;
    out.index = info.ifi_index;
    out.flags = info.ifi_flags;
    out.change = info.ifi_change;
    detail::for_each_attr(msg, kAttrs, [&out](uint16_t type, const unsigned char* payload, size_t size) {
        switch (type) {
            case IFLA_ADDRESS:
                // A hardware address shorter than the field is ignored rather than read past its
                // payload; a longer one is cut to the field.
                if (size >= sizeof(out.address))
                    std::memcpy(out.address, payload, sizeof(out.address));
                break;
            case IFLA_BROADCAST:
                if (size >= sizeof(out.broadcast))
                    std::memcpy(out.broadcast, payload, sizeof(out.broadcast));
                break;
            case IFLA_IFNAME: {
                // The payload may lack a terminator, so the scan stops at its size; the next line
                // keeps one byte free for the terminator written below.
                size_t n = strnlen(reinterpret_cast<const char*>(payload), size);
                n = n < sizeof(out.ifname) - 1 ? n : sizeof(out.ifname) - 1;
                std::memcpy(out.ifname, payload, n);
                out.ifname[n] = '\0';
                break;
            }
            case IFLA_MTU:
                detail::read_value(payload, size, out.mtu);
                break;
            case IFLA_LINK:
                detail::read_value(payload, size, out.link);
                break;
            default:
                break;
        }
    });
    return 0;
}

int InterfaceManager::get_interface_stats(NetlinkCtx* ctx, Interface& iface) {
    // Cleared up front so that a failed request or a missing reply leaves zeros, not the counters
    // of an earlier call.
    iface.rx_bytes = iface.rx_packets = iface.rx_errors = iface.rx_dropped = 0;
    iface.tx_bytes = iface.tx_packets = iface.tx_errors = iface.tx_dropped = 0;
    if_stats_msg header{};
    header.ifindex = static_cast<uint32_t>(iface.index);
    header.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    Request request(RTM_GETSTATS, detail::kDumpFlags, header);
    constexpr size_t kAttrs = NLMSG_HDRLEN + sizeof(if_stats_msg);
    return detail::exchange(
        ctx, request, "netlink_stats_request: %s(%i)",
        [&iface](const nlmsghdr* msg) {
            if (msg->nlmsg_type != RTM_NEWSTATS || msg->nlmsg_len < kAttrs)
                return;
            if_stats_msg stats;
            std::memcpy(&stats, NLMSG_DATA(msg), sizeof(stats));
            // Messages for other interfaces are passed over, so a dump that covers more links
            // changes only this one's counters.
            if (static_cast<int32_t>(stats.ifindex) != iface.index)
                return;
            detail::for_each_attr(msg, kAttrs,
                                  [&iface](uint16_t type, const unsigned char* payload, size_t size) {
                                      rtnl_link_stats64 s;
                                      // A payload shorter than the whole structure is skipped, and
                                      // the counters stay at zero.
                                      if (type != IFLA_STATS_LINK_64 || !detail::read_value(payload, size, s))
                                          return;
                                      iface.rx_packets = s.rx_packets;
                                      iface.tx_packets = s.tx_packets;
                                      iface.rx_bytes = s.rx_bytes;
                                      iface.tx_bytes = s.tx_bytes;
                                      iface.rx_errors = s.rx_errors;
                                      iface.tx_errors = s.tx_errors;
                                      iface.rx_dropped = s.rx_dropped;
                                      iface.tx_dropped = s.tx_dropped;
                                  });
        },
        detail::log_kernel_error("RTM_GETSTATS error: %s(%d)"));
}

int InterfaceManager::set_link_state(NetlinkCtx* ctx, const Interface& iface, bool up) {
    // Checked here because this method dereferences the context itself instead of leaving it to
    // exchange.
    if (ctx == nullptr)
        return -1;
    ifinfomsg header{};
    header.ifi_flags = up ? IFF_UP : 0;
    // The change mask limits the request to IFF_UP, so the zero bits for other flags in ifi_flags
    // do not clear them.
    header.ifi_change = IFF_UP;
    Request request(RTM_SETLINK, detail::kChangeFlags, header);
    std::string name = iface.name();
    // The index stays 0, so the kernel finds the link by this name; the extra byte is the
    // terminator.
    request.attr(IFLA_IFNAME, name.c_str(), name.size() + 1);
    if (detail::send_request(*ctx, request) != 0) {
        int e = errno;
        Logger::log(4, "netlink_setlink_request failed for %s: %s(%i)", name.c_str(), strerror(e), e);
        return -1;
    }
    return detail::receive_replies(
        *ctx, [](const nlmsghdr*) {},
        [&name](int code) {
            // Kernel codes are negative errno values: -1 becomes strerror(1), while the number is
            // logged as received.
            Logger::log(4, "RTM_SETLINK error for %s: %s(%d)", name.c_str(), strerror(-code), code);
        });
}

std::vector<Interface> InterfaceManager::getNetworkInterfaces() {
    std::vector<Interface> out;
    NetlinkCtx* ctx = process_netlink_ctx();
    get_interfaces(ctx, out);
    for (Interface& iface : out)
        get_interface_stats(ctx, iface);
    return out;
}

int InterfaceManager::setLinkState(Interface& iface, bool up) {
    return set_link_state(process_netlink_ctx(), iface, up);
}

}  // namespace netvane
