// Lists the links with their counters and sets a link up or down. The camel-case operations
// use the process-wide context; the snake-case workers take one.
#pragma once

#include <linux/netlink.h>

#include <vector>

#include "netvane/Interface.h"
#include "netvane/NetCtx.h"

namespace netvane {

class InterfaceManager {
  public:
    int get_interfaces(NetlinkCtx* ctx, std::vector<Interface>& out);
    int parse_interface(const nlmsghdr* msg, Interface& out);
    int get_interface_stats(NetlinkCtx* ctx, Interface& iface);
    int set_link_state(NetlinkCtx* ctx, const Interface& iface, bool up);

    // Every link with its counters; empty on failure or when there is none.
    std::vector<Interface> getNetworkInterfaces();
    int setLinkState(Interface& iface, bool up);
};

}  // namespace netvane
