/*
 * Tests whether a TCP connection opens to at least one of several targets. Each target is split
 * into host and port and turned into socket addresses on one common list, which is then tried in
 * parallel under a single deadline. The interface variant accepts numeric addresses only and binds
 * its sockets to the interface; the other one may look names up and defaults to port 443. Unusable
 * targets are skipped, and an empty list gives false.
 */
#include "vornapp/Reachability.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "InterfaceName.h"
#include "vornapp/Logger.h"

namespace {

struct HostPort {
    std::string host;
    std::string port;
};

// "host:port", "[v6]:port" or, with a default port, "host" alone.
std::optional<HostPort> split_target(const std::string& target, const char* defaultPort) {
    if (!target.empty() && target.front() == '[') {
        const size_t close = target.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        // In "[::1]:80" the closing bracket is at index 4, so the host is the 3 characters from
        // index 1 and the port starts at index 6.
        HostPort hp{target.substr(1, close - 1), ""};
        if (close + 1 == target.size() && defaultPort != nullptr)
            hp.port = defaultPort;
        else if (target.compare(close + 1, 1, ":") == 0)
            hp.port = target.substr(close + 2);
        else
            return std::nullopt;
        return hp;
    }
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos) {
        if (defaultPort == nullptr)
            return std::nullopt;
        return HostPort{target, defaultPort};
    }
    if (target.find(':') != colon)  // an IPv6 address without brackets
        return std::nullopt;
    return HostPort{target.substr(0, colon), target.substr(colon + 1)};
}

bool valid_port(const std::string& port) {
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // At most five digits get here, so stol cannot overflow; 70000 passes the length test and
    // fails the range.
    const long n = std::stol(port);
    return n >= 1 && n <= 65535;
}

// The addresses of a target; numeric only unless resolving is allowed.
void resolve(const HostPort& hp, bool numeric, std::vector<sockaddr_storage>& out) {
    if (hp.host.empty() || !valid_port(hp.port))
        return;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Fixing the socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST makes a host name fail at once instead of starting a lookup.
    hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : 0);
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(hp.host.c_str(), hp.port.c_str(), &hints, &found);
    if (rc != 0) {
        vornapp::Logger::log(1, "reachability: '%s' not resolved: %s", hp.host.c_str(), gai_strerror(rc));
        return;
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        sockaddr_storage ss{};
        std::memcpy(&ss, a->ai_addr, a->ai_addrlen);
        out.push_back(ss);
    }
    freeaddrinfo(found);
}

socklen_t address_length(const sockaddr_storage& ss) {
    return ss.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Starts a non-blocking connection to every address at once and waits until one opens or the
// time-out runs out. With an interface, each socket is bound to it.
bool connect_any(const std::vector<sockaddr_storage>& addresses, const std::string* interface,
                 std::chrono::milliseconds timeout) {
    std::vector<pollfd> pending;
    bool connected = false;
    for (const auto& ss : addresses) {
        int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // One address that cannot get a socket, say of an unsupported family, does not end the
        // test for the others.
        if (fd < 0)
            continue;
        if (interface != nullptr &&
            ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface->data(), interface->size()) != 0) {
            vornapp::Logger::log(3, "reachability: socket not bound to '%s': %s", interface->c_str(),
                                 std::strerror(errno));
            ::close(fd);
            continue;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&ss), address_length(ss)) == 0) {
            connected = true;
            ::close(fd);
            break;
        }
        // EINPROGRESS means that the handshake goes on in the background; any other error rules
        // this address out.
        if (errno == EINPROGRESS)
            pending.push_back({fd, POLLOUT, 0});
        else
            ::close(fd);
    }
    // Fixed once, so that a signal or a refused address does not restart the wait: with 3000 ms
    // and a refusal after 1000 ms, the next poll gets about 2000 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!connected && !pending.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A negative time-out would make poll wait without limit.
        if (left.count() <= 0)
            break;
        const int n = ::poll(pending.data(), pending.size(), static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // The index moves on only past idle sockets, since erase shifts the next entry into the
        // current place.
        for (size_t i = 0; i < pending.size();) {
            if (pending[i].revents == 0) {
                ++i;
                continue;
            }
            // An event only says that the attempt has ended; SO_ERROR tells how, with 0 for an
            // open connection.
            int error = 0;
            socklen_t len = sizeof(error);
            ::getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &error, &len);
            connected = connected || error == 0;
            ::close(pending[i].fd);
            pending.erase(pending.begin() + static_cast<long>(i));
        }
    }
    // Closes the attempts still under way, including those left when a later address connected at
    // once.
    for (const auto& p : pending)
        ::close(p.fd);
    return connected;
}

}  // namespace

bool is_tcp_connected_iface(const std::vector<std::string>& targets, const std::string& interface,
                            std::chrono::milliseconds timeout) {
    if (!vornapp::detail::valid_interface_name(interface)) {
        vornapp::Logger::log(3, "reachability: '%s' is no interface name", interface.c_str());
        return false;
    }
    std::vector<sockaddr_storage> addresses;
    for (const auto& target : targets) {
        auto hp = split_target(target, nullptr);
        if (hp)
            resolve(*hp, true, addresses);
        else
            vornapp::Logger::log(3, "reachability: target '%s' is no address:port", target.c_str());
    }
    return connect_any(addresses, &interface, timeout);
}

bool is_connected(const std::vector<std::string>& hosts, std::chrono::milliseconds timeout) {
    std::vector<sockaddr_storage> addresses;
    for (const auto& host : hosts)
        if (auto hp = split_target(host, "443"))
            resolve(*hp, false, addresses);
    // The time-out starts inside connect_any, so the name lookups above are not counted in it.
    return connect_any(addresses, nullptr, timeout);
}
