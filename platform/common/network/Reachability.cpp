#include "network/Reachability.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "network/InterfaceName.h"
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
    const long n = std::stol(port);
    return n >= 1 && n <= 65535;
}

// getaddrinfo for stream sockets: the addresses are added to out; gives its result code.
int add_addresses(const HostPort& hp, int flags, std::vector<sockaddr_storage>& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(hp.host.c_str(), hp.port.c_str(), &hints, &found);
    if (rc != 0)
        return rc;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        sockaddr_storage ss{};
        std::memcpy(&ss, a->ai_addr, a->ai_addrlen);
        out.push_back(ss);
    }
    freeaddrinfo(found);
    return 0;
}

// The addresses of a numeric target ("a.b.c.d" or a v6 address); none for a name or bad port.
void numeric_addresses(const HostPort& hp, std::vector<sockaddr_storage>& out, bool logFailure) {
    if (hp.host.empty() || !valid_port(hp.port))
        return;
    const int rc = add_addresses(hp, AI_NUMERICSERV | AI_NUMERICHOST, out);
    if (rc != 0 && logFailure)
        vornapp::Logger::log(1, "reachability: '%s' is no address: %s", hp.host.c_str(), gai_strerror(rc));
}

// One name resolution, run on a thread of its own since getaddrinfo has no time-out of its own and
// cannot be cancelled: probes wait for it only until their deadline. The thread holds nothing but
// its lookup, so it may outlive every probe; while it runs, later probes of the same target wait
// on it instead of starting another, so a resolver that never answers leaves one thread per
// target, not one per probe.
struct Lookup {
    std::string target;
    std::mutex mutex;
    bool done = false;
    int rc = 0;
    std::vector<sockaddr_storage> addresses;
    std::vector<int> waiters;  // eventfds of the probes waiting, told when done
};

void resolve_into(const std::shared_ptr<Lookup>& lookup, const HostPort& hp) {
    std::vector<sockaddr_storage> addresses;
    const int rc = add_addresses(hp, AI_NUMERICSERV, addresses);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->rc = rc;
    lookup->addresses = std::move(addresses);
    lookup->done = true;
    const uint64_t one = 1;
    for (int fd : lookup->waiters)
        (void)!::write(fd, &one, sizeof(one));
}

// The running lookup of the target, or a new one; waiter is told when it is done. Nothing when no
// thread could be started.
std::shared_ptr<Lookup> join_lookup(const HostPort& hp, int waiter) {
    static std::mutex tableMutex;
    static std::map<std::string, std::weak_ptr<Lookup>> running;
    const std::string target = hp.host + " " + hp.port;
    std::lock_guard<std::mutex> tableLock(tableMutex);
    for (auto it = running.begin(); it != running.end();)
        it = it->second.expired() ? running.erase(it) : std::next(it);
    std::shared_ptr<Lookup> lookup = running[target].lock();
    if (lookup) {
        std::lock_guard<std::mutex> lock(lookup->mutex);
        if (!lookup->done) {
            lookup->waiters.push_back(waiter);
            return lookup;
        }
    }
    lookup = std::make_shared<Lookup>();
    lookup->target = hp.host;
    lookup->waiters.push_back(waiter);
    try {
        std::thread(resolve_into, lookup, hp).detach();
    } catch (const std::system_error& e) {
        vornapp::Logger::log(3, "reachability: '%s' not resolved: %s", hp.host.c_str(), e.what());
        return nullptr;
    }
    running[target] = lookup;
    return lookup;
}

socklen_t address_length(const sockaddr_storage& ss) {
    return ss.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

using Clock = std::chrono::steady_clock;

// Non-blocking connections under way, each to one address; one that opens is enough. With an
// interface, each socket is bound to it.
class Connections {
  public:
    explicit Connections(const std::string* interface) : m_interface(interface) {}
    ~Connections() {
        for (const auto& p : m_pending)
            ::close(p.fd);
    }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    void start(const sockaddr_storage& ss) {
        if (m_connected)
            return;
        int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        if (m_interface != nullptr &&
            ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, m_interface->data(), m_interface->size()) != 0) {
            vornapp::Logger::log(3, "reachability: socket not bound to '%s': %s", m_interface->c_str(),
                                 std::strerror(errno));
            ::close(fd);
            return;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&ss), address_length(ss)) == 0) {
            m_connected = true;
            ::close(fd);
        } else if (errno == EINPROGRESS) {
            m_pending.push_back({fd, POLLOUT, 0});
        } else {
            ::close(fd);
        }
    }

    bool connected() const { return m_connected; }
    bool pending() const { return !m_pending.empty(); }

    // Waits until a connection ends one way or the other, wake (when not -1) becomes readable or
    // the deadline passes; true when wake became readable.
    bool wait(Clock::time_point deadline, int wake) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        std::vector<pollfd> fds = m_pending;
        if (wake >= 0)
            fds.push_back({wake, POLLIN, 0});
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()) + 1);
        if (n <= 0)
            return false;  // time-out, or EINTR: the caller looks at the clock again
        std::vector<pollfd> still;
        for (size_t i = 0; i < m_pending.size(); ++i) {
            if (fds[i].revents == 0) {
                still.push_back(m_pending[i]);
                continue;
            }
            int error = 0;
            socklen_t len = sizeof(error);
            ::getsockopt(m_pending[i].fd, SOL_SOCKET, SO_ERROR, &error, &len);
            m_connected = m_connected || error == 0;
            ::close(m_pending[i].fd);
        }
        m_pending = std::move(still);
        return wake >= 0 && fds.back().revents != 0;
    }

  private:
    const std::string* m_interface;
    std::vector<pollfd> m_pending;
    bool m_connected = false;
};

}  // namespace

bool is_tcp_connected_iface(const std::vector<std::string>& targets, const std::string& interface,
                            std::chrono::milliseconds timeout) {
    if (!vornapp::detail::valid_interface_name(interface)) {
        vornapp::Logger::log(3, "reachability: '%s' is no interface name", interface.c_str());
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    std::vector<sockaddr_storage> addresses;
    for (const auto& target : targets) {
        auto hp = split_target(target, nullptr);
        if (hp)
            numeric_addresses(*hp, addresses, true);
        else
            vornapp::Logger::log(3, "reachability: target '%s' is no address:port", target.c_str());
    }
    Connections connections(&interface);
    for (const auto& ss : addresses)
        connections.start(ss);
    while (!connections.connected() && connections.pending() && Clock::now() < deadline)
        connections.wait(deadline, -1);
    return connections.connected();
}

// Names are resolved while the connections to the addresses known so far are under way, all under
// the one deadline.
bool is_connected(const std::vector<std::string>& hosts, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Connections connections(nullptr);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        vornapp::Logger::log(3, "reachability: no eventfd: %s", std::strerror(errno));
        return false;
    }
    std::vector<std::shared_ptr<Lookup>> lookups;
    for (const auto& host : hosts) {
        auto hp = split_target(host, "443");
        if (!hp || hp->host.empty() || !valid_port(hp->port))
            continue;
        std::vector<sockaddr_storage> addresses;
        numeric_addresses(*hp, addresses, false);
        if (!addresses.empty()) {
            for (const auto& ss : addresses)
                connections.start(ss);
        } else if (auto lookup = join_lookup(*hp, wake)) {
            lookups.push_back(std::move(lookup));
        }
    }
    // Takes the addresses of the lookups that are done; gives whether any is still running.
    const auto take_done = [&] {
        bool running = false;
        for (auto& lookup : lookups) {
            if (!lookup)
                continue;
            std::lock_guard<std::mutex> lock(lookup->mutex);
            if (!lookup->done) {
                running = true;
                continue;
            }
            if (lookup->rc != 0)
                vornapp::Logger::log(1, "reachability: '%s' not resolved: %s", lookup->target.c_str(),
                                     gai_strerror(lookup->rc));
            for (const auto& ss : lookup->addresses)
                connections.start(ss);
            lookup->waiters.erase(std::remove(lookup->waiters.begin(), lookup->waiters.end(), wake),
                                  lookup->waiters.end());
            lookup.reset();
        }
        return running;
    };
    bool resolving = take_done();
    while (!connections.connected() && (resolving || connections.pending()) && Clock::now() < deadline) {
        if (connections.wait(deadline, resolving ? wake : -1)) {
            uint64_t count;
            (void)!::read(wake, &count, sizeof(count));
            resolving = take_done();
        }
    }
    for (auto& lookup : lookups) {
        if (!lookup)
            continue;
        std::lock_guard<std::mutex> lock(lookup->mutex);
        if (!lookup->done)
            vornapp::Logger::log(1, "reachability: '%s' not resolved within %lld ms", lookup->target.c_str(),
                                 static_cast<long long>(timeout.count()));
        lookup->waiters.erase(std::remove(lookup->waiters.begin(), lookup->waiters.end(), wake),
                              lookup->waiters.end());
    }
    ::close(wake);
    return connections.connected();
}
