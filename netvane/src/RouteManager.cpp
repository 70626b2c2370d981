/*
 * Lists, adds and deletes routes over rtnetlink. The camel-case methods fetch the process's
 * netlink context and pass it to the variants that take a context. Additions and deletions share
 * one request builder, while a listing runs each route message of the dump through parse_route,
 * which accepts unicast routes of a known family. detail::exchange carries the requests and calls
 * back for messages and kernel errors.
 */
#include "netvane/RouteManager.h"

#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cstring>

#include "Inet.h"
#include "Netlink.h"

namespace netvane {

using detail::Request;

namespace {

// The add and delete requests differ only in type, flags and the error text.
int change_route(NetlinkCtx* ctx, const Interface& iface, const Route& route, uint16_t type) {
    // The size serves both dst and gateway. Checking it before the request is built means that a
    // route without a valid family is never sent.
    size_t size = detail::inet_size(route.family);
    if (size == 0) {
        Logger::log(4, "%s", "Unknown address family");
        return -1;
    }
    // The output link comes from the interface's name, looked up now; the route's own oif and the
    // index stored in iface are not used.
    uint32_t oif = if_nametoindex(iface.name().c_str());
    rtmsg header{};
    // A deletion carries the same fields as an addition, since the kernel uses them to pick the
    // route to remove. Pass the route with the values it was added with.
    header.rtm_family = route.family;
    header.rtm_dst_len = route.dst_len;
    header.rtm_src_len = route.src_len;
    header.rtm_tos = route.tos;
    header.rtm_table = route.table;
    header.rtm_protocol = route.protocol;
    header.rtm_scope = route.scope;
    header.rtm_type = route.type;
    header.rtm_flags = route.flags;
    bool add = type == RTM_NEWROUTE;
    Request request(type, add ? detail::kCreateFlags : detail::kChangeFlags, header);
    // RTA_PRIORITY holds an unsigned 32-bit value, so the int is converted into a local whose
    // address and size fit the attribute.
    uint32_t metric = static_cast<uint32_t>(route.metric);
    request.attr(RTA_DST, route.dst, size);
    request.attr(RTA_GATEWAY, route.gateway, size);
    request.attr(RTA_PRIORITY, &metric, sizeof(metric));
    request.attr(RTA_OIF, &oif, sizeof(oif));
    return detail::exchange(
        ctx, request, "netlink_request: %s(%i)", [](const nlmsghdr*) {},
        detail::log_kernel_error(add ? "RTM_NEWROUTE error: %s(%d)" : "RTM_DELROUTE error: %s(%d)"));
}

}  // namespace

int RouteManager::get_routes(NetlinkCtx* ctx, std::vector<Route>& out) {
    // A zeroed header leaves the family unspecified, which asks for the routes of all families in
    // one dump.
    Request request(RTM_GETROUTE, detail::kDumpFlags, rtmsg{});
    return detail::exchange(
        ctx, request, "netlink_request: %s(%i)",
        [this, &out](const nlmsghdr* msg) {
            if (msg->nlmsg_type != RTM_NEWROUTE)
                return;
            Route route;
            // A route that parse_route rejects is left out and the dump goes on, so a rejection
            // doesn't make the listing fail.
            if (parse_route(const_cast<nlmsghdr*>(msg), route) == 0)
                out.push_back(route);
        },
        detail::log_kernel_error("RTM_GETROUTE error: %s(%d)"));
}

// On -1 the output may be partly filled, so the caller has to drop it.
int RouteManager::parse_route(nlmsghdr* msg, Route& out) {
    constexpr size_t kAttrs = NLMSG_HDRLEN + sizeof(rtmsg);
    // The netlink header takes 16 bytes and rtmsg 12, so a message under 28 bytes is rejected
    // before the copy reads past its end.
    if (msg->nlmsg_len < kAttrs)
        return -1;
    rtmsg header;
    std::memcpy(&header, NLMSG_DATA(msg), sizeof(header));
    out.family = header.rtm_family;
    out.dst_len = header.rtm_dst_len;
    out.src_len = header.rtm_src_len;
    out.tos = header.rtm_tos;
    out.table = header.rtm_table;
    out.protocol = header.rtm_protocol;
    out.scope = header.rtm_scope;
    out.type = header.rtm_type;
    out.flags = header.rtm_flags;
    // Local, broadcast and other special routes stop here, before the family check, so skipping
    // them logs nothing.
    if (out.type != RTN_UNICAST)
        return -1;
    size_t size = detail::inet_size(out.family);
    if (size == 0) {
        Logger::log(4, "%s", "Unknown address family");
        return -1;
    }
    detail::for_each_attr(msg, kAttrs, [&out, size](uint16_t type, const unsigned char* payload, size_t n) {
        switch (type) {
            case RTA_DST:
            case RTA_GATEWAY:
                // A payload shorter than an address is ignored and leaves the field as it was;
                // from a longer one just the first size bytes are taken.
                if (n >= size)
                    std::memcpy(type == RTA_DST ? out.dst : out.gateway, payload, size);
                break;
            case RTA_IIF:
                detail::read_value(payload, n, out.iif);
                break;
            case RTA_OIF:
                detail::read_value(payload, n, out.oif);
                break;
            case RTA_PRIORITY:
                detail::read_value(payload, n, out.metric);
                break;
            default:
                break;
        }
    });
    return 0;
}

int RouteManager::add_route(NetlinkCtx* ctx, const Interface& iface, const Route& route) {
    return change_route(ctx, iface, route, RTM_NEWROUTE);
}

int RouteManager::del_route(NetlinkCtx* ctx, const Interface& iface, const Route& route) {
    return change_route(ctx, iface, route, RTM_DELROUTE);
}

std::vector<Route> RouteManager::getRoutes() {
    std::vector<Route> out;
    // The status is dropped here, so an empty list can mean a failure as well as no routes. Use
    // get_routes to tell them apart.
    get_routes(process_netlink_ctx(), out);
    return out;
}

int RouteManager::addRoute(const Interface& iface, const Route& route) {
    return add_route(process_netlink_ctx(), iface, route);
}

int RouteManager::delRoute(const Interface& iface, const Route& route) {
    return del_route(process_netlink_ctx(), iface, route);
}

}  // namespace netvane
