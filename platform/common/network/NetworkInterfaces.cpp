#include "network/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vornapp/Logger.h"

namespace {

void put_text(char (&field)[16], const char* text) {
    std::snprintf(field, sizeof(field), "%s", text);
}

void put_address(char (&field)[16], const sockaddr* sa) {
    field[0] = '\0';
    if (sa != nullptr && sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, field, sizeof(field));
}

}  // namespace

int get_network_interfaces(interface_info* list, int max) {
    if (list == nullptr || max < 0)
        return -1;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        vornapp::Logger::log(4, "interface addresses not readable: %s", std::strerror(errno));
        return -1;
    }
    int count = 0;
    for (const ifaddrs* a = all; a != nullptr && count < max; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        interface_info& info = list[count++];
        info = interface_info{};  // texts NUL-padded to the end of their fields
        put_text(info.name, a->ifa_name);
        put_address(info.ip, a->ifa_addr);
        put_address(info.netmask, a->ifa_netmask);
        info.up = (a->ifa_flags & IFF_UP) ? 1 : 0;
    }
    freeifaddrs(all);
    return count;
}

int netmask_to_cidr(std::string_view netmask) {
    if (netmask.empty() || netmask.size() > 15)
        return -1;
    const std::string text(netmask);
    in_addr addr;
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1)
        return -1;
    const uint32_t mask = ntohl(addr.s_addr);
    const uint32_t inverted = ~mask;
    if ((inverted & (inverted + 1)) != 0)  // the ones must be contiguous from the top
        return -1;
    return __builtin_popcount(mask);
}
