// The unit's IPv4 addresses as a table of fixed records, and netmask texts as prefix lengths.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/FieldText.h"

// One IPv4 address of an interface. Texts are NUL-padded within their 16 bytes.
struct interface_info {
    char name[16];     // the address's label: the interface name, or an alias such as "eth0:1"
    char ip[16];       // dotted quad
    char netmask[16];  // dotted quad
    int up;            // non-zero while the interface is up
};

// Fills at most max records, one per IPv4 address in the kernel's order (interfaces without an IPv4
// address are not listed), and returns their number; -1 when the addresses cannot be read or the
// arguments are unusable.
int get_network_interfaces(interface_info* list, int max);

// Prefix length of a dotted netmask ("255.255.255.0" gives 24); -1 for a text that is no contiguous
// IPv4 netmask. A record field is read within its width.
int netmask_to_cidr(std::string_view netmask);
template <size_t N>
int netmask_to_cidr(const char (&field)[N]) {
    return netmask_to_cidr(vornapp::field_text(field));
}
