// UDP sockets. One socket may be used from several threads at once: receivers, senders and a
// thread that closes and re-opens it. close() wakes a receiver blocked on the socket.
#pragma once

#include <netinet/in.h>
#include <pthread.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <mutex>
#include <string>

// A reader-writer lock that prefers writers, so that close() is not starved by receivers that
// keep taking the shared side in a loop.
class SocketLock {
  public:
    SocketLock();
    ~SocketLock();
    SocketLock(const SocketLock&) = delete;
    SocketLock& operator=(const SocketLock&) = delete;
    void lock() { pthread_rwlock_wrlock(&m_lock); }
    void unlock() { pthread_rwlock_unlock(&m_lock); }
    void lock_shared() { pthread_rwlock_rdlock(&m_lock); }
    void unlock_shared() { pthread_rwlock_unlock(&m_lock); }

  private:
    pthread_rwlock_t m_lock;
};

class Socket {
  public:
    Socket() = default;
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // domain AF_INET (2); protocol 0 or IPPROTO_UDP (17). 0 on success, -1 on failure.
    virtual int open(int domain, int protocol) = 0;
    bool isOpen() const;
    void close();

    // Time-outs in milliseconds; 0 on success, -1 on failure (also when the socket is closed).
    int setRecvTimeout(int ms);
    int setSendTimeout(int ms);

    // To and from the socket's own peer: bytes moved, or a value below 1 for nothing.
    virtual ssize_t send(const void* data, size_t length) = 0;
    virtual ssize_t recv(void* buffer, size_t size);
    // Each buffer as one datagram to the socket's own peer, in as few system calls as the kernel
    // takes: the number of datagrams sent, or -1 when none could be. A datagram whose send fails
    // is skipped, as its own send would have failed, and the rest still go.
    virtual int sendBatch(const iovec* datagrams, unsigned count) = 0;

    ssize_t sendTo(const void* data, size_t length, const sockaddr_in& to);
    ssize_t recvFrom(void* buffer, size_t size, sockaddr_in& from);

    const std::string& lastError() const { return m_lastError; }

  protected:
    int openFd(int domain, int protocol);  // with m_mutex held exclusively
    int sendBatchTo(const iovec* datagrams, unsigned count, const sockaddr_in& to);
    void setError(const char* what);

    mutable SocketLock m_mutex;  // shared for I/O, exclusive for open and close
    int m_fd = -1;
    std::string m_lastError;
};

// A socket with a fixed peer (host name or address, port).
class ClientUdp : public Socket {
  public:
    ClientUdp(std::string host, uint16_t port);
    int open(int domain, int protocol) override;
    ssize_t send(const void* data, size_t length) override;
    int sendBatch(const iovec* datagrams, unsigned count) override;
    const sockaddr_in& peer() const { return m_peer; }

  private:
    std::string m_host;
    uint16_t m_port;
    sockaddr_in m_peer{};
};

// A socket bound to a local port (on bindAddress, all addresses by default); send() answers the
// sender of the last datagram received. Port 0 takes a free port at the first open: port() then
// gives it, and a re-open binds it again.
class ServerUdp : public Socket {
  public:
    explicit ServerUdp(uint16_t port, std::string bindAddress = "0.0.0.0");
    int open(int domain, int protocol) override;
    ssize_t send(const void* data, size_t length) override;
    int sendBatch(const iovec* datagrams, unsigned count) override;
    ssize_t recv(void* buffer, size_t size) override;
    uint16_t port() const { return m_port; }

  private:
    bool lastPeer(sockaddr_in& peer);  // false when no datagram came yet

    uint16_t m_port;
    std::string m_bindAddress;
    std::mutex m_peerMutex;
    sockaddr_in m_lastPeer{};
    bool m_hasPeer = false;
};
