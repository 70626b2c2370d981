// Lists the unicast routes of every table and adds or deletes a route through one interface.
#pragma once

#include <linux/netlink.h>

#include <vector>

#include "netvane/Interface.h"
#include "netvane/NetCtx.h"
#include "netvane/Route.h"

namespace netvane {

class RouteManager {
  public:
    int get_routes(NetlinkCtx* ctx, std::vector<Route>& out);
    int parse_route(nlmsghdr* msg, Route& out);
    int add_route(NetlinkCtx* ctx, const Interface& iface, const Route& route);
    int del_route(NetlinkCtx* ctx, const Interface& iface, const Route& route);

    std::vector<Route> getRoutes();
    int addRoute(const Interface& iface, const Route& route);
    int delRoute(const Interface& iface, const Route& route);
};

}  // namespace netvane
