#include "network/Socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>

SocketLock::SocketLock() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&m_lock, &attr);
    pthread_rwlockattr_destroy(&attr);
}

SocketLock::~SocketLock() {
    pthread_rwlock_destroy(&m_lock);
}

Socket::~Socket() {
    close();
}

bool Socket::isOpen() const {
    std::shared_lock<SocketLock> lock(m_mutex);
    return m_fd >= 0;
}

void Socket::close() {
    {
        // Wake receivers blocked in recvfrom so that the exclusive lock below is granted.
        std::shared_lock<SocketLock> lock(m_mutex);
        if (m_fd < 0)
            return;
        ::shutdown(m_fd, SHUT_RDWR);
    }
    std::unique_lock<SocketLock> lock(m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void Socket::setError(const char* what) {
    m_lastError = std::string(what) + ": " + std::strerror(errno);
}

int Socket::openFd(int domain, int protocol) {
    if (m_fd >= 0)
        return 0;
    int fd = ::socket(domain, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        setError("socket");
        return -1;
    }
    m_fd = fd;
    return 0;
}

static int set_timeout(int fd, int option, int ms) {
    if (fd < 0 || ms < 0)
        return -1;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv)) == 0 ? 0 : -1;
}

int Socket::setRecvTimeout(int ms) {
    std::shared_lock<SocketLock> lock(m_mutex);
    return set_timeout(m_fd, SO_RCVTIMEO, ms);
}

int Socket::setSendTimeout(int ms) {
    std::shared_lock<SocketLock> lock(m_mutex);
    return set_timeout(m_fd, SO_SNDTIMEO, ms);
}

ssize_t Socket::sendTo(const void* data, size_t length, const sockaddr_in& to) {
    std::shared_lock<SocketLock> lock(m_mutex);
    if (m_fd < 0)
        return -1;
    ssize_t n;
    do {
        n = ::sendto(m_fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    } while (n < 0 && errno == EINTR);
    return n;
}

int Socket::sendBatchTo(const iovec* datagrams, unsigned count, const sockaddr_in& to) {
    constexpr unsigned kPerCall = 64;
    std::shared_lock<SocketLock> lock(m_mutex);
    if (m_fd < 0)
        return -1;
    mmsghdr msgs[kPerCall];
    unsigned done = 0, sent = 0;
    while (done < count) {
        unsigned n = std::min(count - done, kPerCall);
        for (unsigned i = 0; i < n; ++i) {
            msgs[i] = {};
            msgs[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
            msgs[i].msg_hdr.msg_namelen = sizeof(to);
            msgs[i].msg_hdr.msg_iov = const_cast<iovec*>(&datagrams[done + i]);
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        int r = ::sendmmsg(m_fd, msgs, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            ++done;  // the first of them failed: the others are tried again
            continue;
        }
        done += unsigned(r);
        sent += unsigned(r);
    }
    return sent > 0 || count == 0 ? int(sent) : -1;
}

ssize_t Socket::recvFrom(void* buffer, size_t size, sockaddr_in& from) {
    std::shared_lock<SocketLock> lock(m_mutex);
    if (m_fd < 0)
        return -1;
    socklen_t len = sizeof(from);
    ssize_t n;
    do {
        n = ::recvfrom(m_fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &len);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t Socket::recv(void* buffer, size_t size) {
    sockaddr_in from{};
    return recvFrom(buffer, size, from);
}

ClientUdp::ClientUdp(std::string host, uint16_t port) : m_host(std::move(host)), m_port(port) {}

int ClientUdp::open(int domain, int protocol) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(m_host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
        m_lastError = "cannot resolve '" + m_host + "'";
        return -1;
    }
    sockaddr_in peer = *reinterpret_cast<sockaddr_in*>(result->ai_addr);
    ::freeaddrinfo(result);
    peer.sin_port = htons(m_port);

    std::unique_lock<SocketLock> lock(m_mutex);
    m_peer = peer;
    return openFd(domain, protocol);
}

ssize_t ClientUdp::send(const void* data, size_t length) {
    return sendTo(data, length, m_peer);
}

int ClientUdp::sendBatch(const iovec* datagrams, unsigned count) {
    return sendBatchTo(datagrams, count, m_peer);
}

ServerUdp::ServerUdp(uint16_t port, std::string bindAddress)
    : m_port(port), m_bindAddress(std::move(bindAddress)) {}

int ServerUdp::open(int domain, int protocol) {
    std::unique_lock<SocketLock> lock(m_mutex);
    if (m_fd >= 0)
        return 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_port);
    if (::inet_pton(AF_INET, m_bindAddress.c_str(), &local.sin_addr) != 1) {
        m_lastError = "bad bind address '" + m_bindAddress + "'";
        return -1;
    }
    if (openFd(domain, protocol) != 0)
        return -1;
    int yes = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        setError("bind");
        ::close(m_fd);
        m_fd = -1;
        return -1;
    }
    socklen_t length = sizeof(local);
    if (m_port == 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        m_port = ntohs(local.sin_port);
    return 0;
}

ssize_t ServerUdp::recv(void* buffer, size_t size) {
    sockaddr_in from{};
    ssize_t n = recvFrom(buffer, size, from);
    if (n > 0) {
        std::lock_guard<std::mutex> lock(m_peerMutex);
        m_lastPeer = from;
        m_hasPeer = true;
    }
    return n;
}

bool ServerUdp::lastPeer(sockaddr_in& peer) {
    std::lock_guard<std::mutex> lock(m_peerMutex);
    peer = m_lastPeer;
    return m_hasPeer;
}

ssize_t ServerUdp::send(const void* data, size_t length) {
    sockaddr_in peer;
    return lastPeer(peer) ? sendTo(data, length, peer) : -1;
}

int ServerUdp::sendBatch(const iovec* datagrams, unsigned count) {
    sockaddr_in peer;
    return lastPeer(peer) ? sendBatchTo(datagrams, count, peer) : -1;
}
