/*
 * Writes an interface's properties and traffic counters to the log as text. printInfo turns the
 * raw link fields into readable form through small helpers, which give an empty string for a clear
 * flag or an unnamed type, so the numeric value beside it still shows. printStats only prints the
 * counters stored in the object; it asks the kernel for nothing.
 */
#include "netvane/Interface.h"

#include <net/if.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "netvane/Logger.h"

namespace netvane {

namespace {

std::string mac_text(const unsigned char* m) {
    // Six pairs of hex digits, five colons and the terminator make 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

const char* flag_name(uint32_t flags, uint32_t flag, const char* name) {
    return (flags & flag) != 0 ? name : "";
}

const char* type_name(uint16_t type) {
    switch (type) {
        case 1:
            return "(Ethernet)";
        case 512:
            return "(PPP)";
        case 772:
            return "(Loopback)";
        default:
            return "";
    }
}

}  // namespace

std::string Interface::name() const {
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read correctly.
    return std::string(ifname, strnlen(ifname, sizeof(ifname)));
}

void Interface::printInfo() const {
    Logger::log(2, "%s:", name().c_str());
    Logger::log(2, "\tmac: %s", mac_text(address).c_str());
    Logger::log(2, "\tbrd: %s", mac_text(broadcast).c_str());
    Logger::log(2, "\tmtu: %d", static_cast<int>(mtu));
    Logger::log(2, "\tindex: %d", index);
    Logger::log(2, "\tlink: %d", link);
    // Flags 0x1043 print as UP BROADCAST RUNNING MULTICAST.
    Logger::log(2, "\tflags(0x%04x): %s%s%s%s%s%s", flags, flag_name(flags, IFF_UP, "UP "),
                flag_name(flags, IFF_BROADCAST, "BROADCAST "), flag_name(flags, IFF_LOOPBACK, "LOOPBACK "),
                flag_name(flags, IFF_RUNNING, "RUNNING "), flag_name(flags, IFF_NOARP, "NOARP "),
                flag_name(flags, IFF_MULTICAST, "MULTICAST "));
    Logger::log(2, "\ttype(%d): %s", static_cast<int>(type), type_name(type));
}

void Interface::printStats() const {
    Logger::log(2, "%s", "Stats:");
    Logger::log(2,
                "\trx_bytes %" PRIu64 "\trx_packets %" PRIu64 "\trx_errors %" PRIu64 "\trx_dropped %" PRIu64
                "\ttx_bytes %" PRIu64 "\ttx_packets %" PRIu64 "\ttx_errors %" PRIu64 "\ttx_dropped %" PRIu64,
                rx_bytes, rx_packets, rx_errors, rx_dropped, tx_bytes, tx_packets, tx_errors, tx_dropped);
}

}  // namespace netvane
