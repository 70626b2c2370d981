/*
 * Lists, adds and deletes interface addresses over rtnetlink. A listing dumps addresses unfiltered
 * and keeps those whose index matches the interface, decoded by parse_address; add and delete
 * share one request builder. The camel-case methods run the same operations on the process-wide
 * context, and exchange turns a null context into -1.
 */
#include "netvane/AddressManager.h"

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

#include "Inet.h"
#include "Netlink.h"

namespace netvane {

using detail::Request;

namespace {

// The add and delete requests differ only in type, flags and the flags attribute.
int change_address(NetlinkCtx* ctx, const Interface& iface, const Address& address, uint16_t type) {
    // A family other than IPv4 or IPv6 has no payload size, so it is refused before a request is
    // built.
    size_t size = detail::inet_size(address.family);
    if (size == 0) {
        Logger::log(4, "%s", "Unknown address family");
        return -1;
    }
    ifaddrmsg header{};
    header.ifa_family = address.family;
    header.ifa_prefixlen = address.prefixlen;
    // The header has room for eight flag bits only: flags 0x280 go out as 0x80 here, and an add
    // sends the full value in IFA_FLAGS below.
    header.ifa_flags = static_cast<uint8_t>(address.flags & 0xff);
    header.ifa_scope = address.scope;
    header.ifa_index = static_cast<uint32_t>(iface.index);
    bool add = type == RTM_NEWADDR;
    // On an add, the exclusive flag in kCreateFlags makes the kernel refuse an address the
    // interface already has.
    Request request(type, add ? detail::kCreateFlags : detail::kChangeFlags, header);
    request.attr(IFA_LOCAL, address.local, size);
    request.attr(IFA_ADDRESS, address.address, size);
    if (add)
        request.attr(IFA_FLAGS, &address.flags, sizeof(address.flags));
    return detail::exchange(
        ctx, request, "netlink_request: %s(%d)", [](const nlmsghdr*) {},
        detail::log_kernel_error("Netlink error: %s(%d)"));
}

}  // namespace

int AddressManager::get_addresses(NetlinkCtx* ctx, const Interface& iface, std::vector<Address>& out) {
    Request request(RTM_GETADDR, detail::kDumpFlags, ifaddrmsg{});
    return detail::exchange(
        ctx, request, "netlink_request: %s(%i)",
        [this, &iface, &out](const nlmsghdr* msg) {
            // The length check comes before the copy so that a short message is not read past its
            // end.
            if (msg->nlmsg_type != RTM_NEWADDR || msg->nlmsg_len < NLMSG_HDRLEN + sizeof(ifaddrmsg))
                return;
            ifaddrmsg header;
            std::memcpy(&header, NLMSG_DATA(msg), sizeof(header));
            if (static_cast<int32_t>(header.ifa_index) != iface.index)
                return;
            // A fresh object per message keeps the flags of one address from reaching the next,
            // since parse_address merges into what it is given.
            Address address;
            if (parse_address(msg, address) == 0)
                out.push_back(address);
        },
        detail::log_kernel_error("RTM_GETADDR error: %s(%d)"));
}

int AddressManager::parse_address(const nlmsghdr* msg, Address& out) {
    constexpr size_t kAttrs = NLMSG_HDRLEN + sizeof(ifaddrmsg);
    if (msg->nlmsg_len < kAttrs)
        return -1;
    ifaddrmsg header;
    std::memcpy(&header, NLMSG_DATA(msg), sizeof(header));
    out.family = header.ifa_family;
    out.prefixlen = header.ifa_prefixlen;
    // Only the low byte is replaced here; IFA_FLAGS is then ORed in, so header 0x80 with attribute
    // 0x280 ends as 0x280 when the flags started at 0.
    out.flags = (out.flags & ~0xffu) | header.ifa_flags;
    out.scope = header.ifa_scope;
    out.index = static_cast<int32_t>(header.ifa_index);
    size_t size = detail::inet_size(out.family);
    if (size == 0) {
        Logger::log(4, "%s", "Unknown address family");
        return -1;
    }
    detail::for_each_attr(msg, kAttrs, [&out, size](uint16_t type, const unsigned char* payload, size_t n) {
        uint32_t flags = 0;
        if ((type == IFA_LOCAL || type == IFA_ADDRESS) && n >= size)
            std::memcpy(type == IFA_LOCAL ? out.local : out.address, payload, size);
        else if (type == IFA_FLAGS && detail::read_value(payload, n, flags))
            out.flags |= flags;
    });
    return 0;
}

int AddressManager::add_address(NetlinkCtx* ctx, const Interface& iface, const Address& address) {
    return change_address(ctx, iface, address, RTM_NEWADDR);
}

int AddressManager::del_address(NetlinkCtx* ctx, const Interface& iface, const Address& address) {
    return change_address(ctx, iface, address, RTM_DELADDR);
}

std::vector<Address> AddressManager::getAddresses(const Interface& iface) {
    std::vector<Address> out;
    // The result code is dropped: after a failure the list holds what arrived before it.
    get_addresses(process_netlink_ctx(), iface, out);
    return out;
}

int AddressManager::addAddress(const Interface& iface, const Address& address) {
    return add_address(process_netlink_ctx(), iface, address);
}

int AddressManager::delAddress(const Interface& iface, const Address& address) {
    return del_address(process_netlink_ctx(), iface, address);
}

}  // namespace netvane
