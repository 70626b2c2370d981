/*
 * Gets a DHCP lease by running udhcpc and reads the name servers from what its event script
 * prints. acquire checks the interface name, builds the command, runs it to its end and returns
 * its exit status, or 1 if nothing was run.
 */
#include <cctype>
#include <cstdio>
#include <regex>

#include "netvane/Command.h"
#include "netvane/DHCPClient.h"
#include "netvane/Logger.h"

namespace netvane {

// Fifteen characters is the kernel's limit for an interface name, and a leading dash would be read
// as an option by the command.
bool is_safe_ifname(const std::string& name) {
    if (name.empty() || name.size() > 15 || name[0] == '-' || name == "." || name == "..")
        return false;
    for (unsigned char c : name) {
        if (std::isalnum(c) == 0 && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

int UdhcpcDHCPClient::acquire(const Interface& iface) {
    // Cleared before the name check, so a refused call doesn't leave the servers of an earlier
    // lease behind.
    nameservers.clear();
    // The name goes onto a shell line: only a plain interface name may.
    std::string name = iface.name();
    if (!is_safe_ifname(name)) {
        Logger::log(4, "acquire: refused interface name '%s'", name.c_str());
        return 1;
    }
    char command[1024];
    // With -n and -q udhcpc exits whether or not it gets a lease, and -f keeps it in the
    // foreground, so its status is the result.
    int n = std::snprintf(command, sizeof(command), "udhcpc -i %s -T %i -A %i -n -q -f", name.c_str(),
                          timeout, tryAgain);
    // snprintf returns the length it needed: 1023 still fits with the terminator, 1024 means the
    // command was cut.
    if (n < 1 || n > static_cast<int>(sizeof(command)) - 1)
        return 1;

    CommandResult result = execute_command_ret(command);
    if (result.code != 0)
        Logger::log(4, "%s", "acquired dhcp failed");
    else
        Logger::log(1, "%s", "acquired dhcp successful");

    static const std::regex kDns(R"(adding dns (\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}))",
                                 std::regex::ECMAScript);
    for (const std::string& line : result.lines) {
        std::smatch match;
        if (!std::regex_search(line, match, kDns))
            continue;
        std::string address = match[1].str();
        Logger::log(1, "DNS nameserver found: '%s'", address.c_str());
        nameservers.push_back(address);
    }
    return result.code;
}

}  // namespace netvane
