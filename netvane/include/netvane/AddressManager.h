// Lists, adds and deletes the addresses of one interface.
#pragma once

#include <linux/netlink.h>

#include <vector>

#include "netvane/Address.h"
#include "netvane/Interface.h"
#include "netvane/NetCtx.h"

namespace netvane {

// The snake-case methods take the netlink context as a parameter; the camel-case ones take none,
// and main creates NetCtl::_ctx before calling them.
class AddressManager {
  public:
    int get_addresses(NetlinkCtx* ctx, const Interface& iface, std::vector<Address>& out);
    int parse_address(const nlmsghdr* msg, Address& out);
    int add_address(NetlinkCtx* ctx, const Interface& iface, const Address& address);
    int del_address(NetlinkCtx* ctx, const Interface& iface, const Address& address);

    // Returns the vector alone, so an empty one carries no status, unlike the int of
    // get_addresses.
    std::vector<Address> getAddresses(const Interface& iface);
    int addAddress(const Interface& iface, const Address& address);
    int delAddress(const Interface& iface, const Address& address);
};

}  // namespace netvane
