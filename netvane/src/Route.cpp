/*
 * Fills a route from text, turns its fields back into text and logs it as one table row. Fields
 * hold the kernel's own numbers, and the lookup helpers give an empty string for a number they
 * don't list, so the row still shows the number. The getters read the address bytes by family, so
 * set() or a parsed kernel message has to fill that first.
 */
#include "netvane/Route.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstdio>

#include "Inet.h"
#include "netvane/Logger.h"

namespace netvane {

namespace {

const char* protocol_name(uint8_t protocol) {
    switch (protocol) {
        case 1:
            return "REDIRECT";
        case 2:
            return "KERNEL";
        case 3:
            return "BOOT";
        case 4:
            return "STATIC";
        case 16:
            return "DHCP";
        default:
            return "";
    }
}

// The kernel's types start at 1, so type 1 reads entry 0 and type 11 reads entry 10; 0 and 12
// upwards give "" instead of reading outside the table.
const char* type_name(uint8_t type) {
    static const char* const kNames[] = {"UNICAST",   "LOCAL",     "BROADCAST",   "ANYCAST",
                                         "MULTICAST", "BLACKHOLE", "UNREACHABLE", "PROHIBIT",
                                         "THROW",     "NAT",       "XRESOLVE"};
    return type >= 1 && type <= 11 ? kNames[type - 1] : "";
}

const char* table_name(uint8_t table) {
    switch (table) {
        case 252:
            return "COMPAT";
        case 253:
            return "DEFAULT";
        case 254:
            return "MAIN";
        case 255:
            return "LOCAL";
        default:
            return "";
    }
}

}  // namespace

int Route::set(unsigned char fam, const std::string& dstText, int dstLen, const std::string& gw, int prio) {
    std::string d = dstText;
    // "default" becomes the family's zero address with prefix length 0, whatever dstLen the caller
    // passed.
    if (d == "default") {
        d = fam == AF_INET6 ? "::" : "0.0.0.0";
        dstLen = 0;
    }
    // On -1 the fields below keep their old values, but dst may already hold the new destination
    // if it was the gateway that failed to parse.
    if (detail::parse_inet(fam, d, dst) != 0 || detail::parse_inet(fam, gw, gateway) != 0)
        return -1;
    family = fam;
    dst_len = static_cast<uint8_t>(dstLen);
    metric = prio;
    // These constants make a unicast route (1) in the main table (254) with protocol BOOT (3).
    // oif, iif and flags are not touched.
    src_len = 0;
    tos = 0;
    table = 254;
    protocol = 3;
    scope = 0;
    type = 1;
    return 0;
}

std::string Route::getDst() const {
    return dst_len == 0 ? "default" : detail::inet_text(family, dst);
}

std::string Route::getGw() const {
    return detail::inet_text(family, gateway);
}

std::string Route::getIfname() const {
    char name[IF_NAMESIZE] = {};
    // The lookup happens at call time, so an interface that has gone since gives an empty name, as
    // does an unset index.
    if (oif <= 0 || if_indextoname(static_cast<unsigned>(oif), name) == nullptr)
        return {};
    return name;
}

void Route::printInfo() const {
    static const char* const kFlagNames[] = {"NOTIFY ",       "CLONED ",    "EQUALIZE ", "PREFIX ",
                                             "LOOKUP_TABLE ", "FIB_MATCH ", "OFFLOAD ",  "TRAP "};
    const char* names[8];
    // Bit i counts from 0x100: flags 0x4100 sets entry 0, NOTIFY, and entry 6, OFFLOAD. Lower bits
    // have no label and show up in the hex value alone.
    for (unsigned i = 0; i < 8; ++i)
        names[i] = (flags & (0x100u << i)) != 0 ? kFlagNames[i] : "";

    // Each label is cut to 31 characters, as the row's columns expect.
    char proto[32], scp[32], typ[32], tbl[32], flg[32];
    std::snprintf(proto, sizeof(proto), "proto(%d): %s", protocol, protocol_name(protocol));
    std::snprintf(scp, sizeof(scp), "scope(%d): %s", scope, detail::scope_name(scope));
    std::snprintf(typ, sizeof(typ), "type(%d): %s", type, type_name(type));
    std::snprintf(tbl, sizeof(tbl), "table(%d): %s", table, table_name(table));
    std::snprintf(flg, sizeof(flg), "flags(0x%04x): %s%s%s%s%s%s%s%s", flags, names[0], names[1], names[2],
                  names[3], names[4], names[5], names[6], names[7]);
    Logger::log(1, "%-24s /%-4d %-24s %-16s %-8d %-20s %-20s %-20s %-20s %s", getDst().c_str(),
                static_cast<int>(dst_len), getGw().c_str(), getIfname().c_str(), metric, proto, scp, typ, tbl,
                flg);
}

}  // namespace netvane
