// DHCP lease for an interface, by the base system's udhcpc run once in the foreground.
#pragma once

#include <list>
#include <string>

#include "netvane/Interface.h"

namespace netvane {

class DHCPClient {
  public:
    virtual ~DHCPClient() = default;
    // 0 when a lease was obtained, else the client's status (1 when it could not be run).
    virtual int acquire(const Interface& iface) = 0;
};

class UdhcpcDHCPClient : public DHCPClient {
  public:
    UdhcpcDHCPClient(int timeout, int tryAgain) : timeout(timeout), tryAgain(tryAgain) {}

    int acquire(const Interface& iface) override;
    // Name servers that the last acquire found, in the order printed.
    std::list<std::string>& getNameservers() { return nameservers; }

    int timeout;
    int tryAgain;
    std::list<std::string> nameservers;
};

// True for a name that can be an interface's and is safe on a shell line: 1 to 15 of
// letters, digits, '.', '_' and '-', not starting with '-' and not "." or "..".
bool is_safe_ifname(const std::string& name);

}  // namespace netvane
