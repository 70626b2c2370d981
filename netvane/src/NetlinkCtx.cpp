/*
 * Opens, binds and reads the rtnetlink socket that carries the library's requests. The constructor
 * acquires buffer, socket and port id in that order or throws with what it had acquired released;
 * the destructor frees them. A caller stores a handler with onReceiveCallback and then calls
 * receive, which passes on the kernel's datagrams while the handler returns a positive value.
 */
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "netvane/Logger.h"
#include "netvane/NetCtx.h"

namespace netvane {

namespace {

[[noreturn]] void fail(const char* format, int e) {
    Logger::log(4, format, strerror(e), e);
    throw std::runtime_error(strerror(e));
}

int open_socket() {
    return socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
}

// Binds to the process id as port id. A second socket of the process cannot have it: that one
// is opened anew (a failed bind leaves the socket unusable) and gets a port id from the kernel,
// which may be above INT_MAX (held in pid as the same 32 bits).
bool bind_port(int& fd, int& pid) {
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = static_cast<uint32_t>(pid);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
        return true;
    if (errno != EADDRINUSE)
        return false;
    close(fd);
    fd = open_socket();
    // With port id 0 the kernel picks one, and getsockname reads it back; requests and reply
    // matching depend on that value.
    addr.nl_pid = 0;
    socklen_t len = sizeof(addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    pid = static_cast<int>(addr.nl_pid);
    return true;
}

}  // namespace

NetlinkCtx::NetlinkCtx(int size) : bufferSize(size) {
    // malloc(0) may return null, which would look like a failure, so one byte is the least asked
    // for.
    buffer = static_cast<char*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (buffer == nullptr)
        fail("malloc: %s(%i)", errno);
    fd = open_socket();
    if (fd < 0) {
        // Saved before cleanup, which may change errno. The destructor does not run when a
        // constructor throws, so the buffer is freed here.
        int e = errno;
        std::free(buffer);
        buffer = nullptr;
        fail("socket: %s(%i)", e);
    }
    seq = 0;
    pid = getpid();
    timeval timeout{kReceiveTimeoutSeconds, 0};
    if (!bind_port(fd, pid) || setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) {
        int e = errno;
        // bind_port may have closed the first socket and failed to open another, which leaves fd
        // negative.
        if (fd >= 0)
            close(fd);
        fd = -1;
        std::free(buffer);
        buffer = nullptr;
        fail("bind: %s(%i)", e);
    }
}

NetlinkCtx::~NetlinkCtx() {
    if (fd >= 0)
        close(fd);
    fd = -1;
    std::free(buffer);
    buffer = nullptr;
    bufferSize = 0;
    seq = 0;
    pid = 0;
    handler = nullptr;
}

void NetlinkCtx::onReceiveCallback(Handler next) {
    handler = std::move(next);
}

int NetlinkCtx::receive() {
    if (!handler) {
        Logger::log(4, "receive: %s", "ReceiveHandler not setted");
        return -1;
    }
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLen = sizeof(from);
        ssize_t n = recvfrom(fd, buffer, static_cast<size_t>(bufferSize), 0,
                             reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            // A signal only restarts the wait; a timeout ends the loop with -1, as SO_RCVTIMEO
            // makes recvfrom fail with EAGAIN.
            if (errno == EINTR)
                continue;
            Logger::log(4, "recv: %s", strerror(errno));
            return -1;
        }
        if (n == 0)
            return 0;
        if (from.nl_pid != 0)
            continue;  // only the kernel answers requests
        int result = handler(buffer, static_cast<int>(n));
        if (result <= 0)
            return result;
    }
}

NetlinkCtx* process_netlink_ctx() {
    // An empty slot and a context of another type both end as null, so callers need to handle
    // that.
    auto* ctx = dynamic_cast<NetlinkCtx*>(NetCtl::_ctx.get());
    if (ctx == nullptr)
        Logger::log(4, "%s", "netlink context not created");
    return ctx;
}

}  // namespace netvane
