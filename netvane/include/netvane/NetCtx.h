// The netlink context through which every request of the library goes, and the process-wide
// slot that holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace netvane {

class NetCtx {
  public:
    virtual ~NetCtx() = default;
};

// One rtnetlink conversation: the socket, its receive buffer and the handler of the request
// under way. One request at a time; not for use from two threads at once.
class NetlinkCtx : public NetCtx {
  public:
    using Handler = std::function<int(void*, int)>;

    // A receive waits at most this long for the kernel's next datagram.
    static constexpr int kReceiveTimeoutSeconds = 5;

    // Throws std::runtime_error when the buffer, the socket or its address cannot be had.
    explicit NetlinkCtx(int bufferSize);
    ~NetlinkCtx() override;
    NetlinkCtx(const NetlinkCtx&) = delete;
    NetlinkCtx& operator=(const NetlinkCtx&) = delete;

    // Feeds received datagrams to the handler until it returns 0 or less (returned), or the
    // socket ends (0); -1 without a handler or on a receive error or timeout.
    int receive();
    void onReceiveCallback(Handler handler);

    int fd = -1;
    char* buffer = nullptr;
    int bufferSize = 0;
    uint32_t seq = 0;  // sequence number of the last request sent
    int pid = 0;       // netlink port id of the socket, carried by every request
    Handler handler;
};

struct NetCtl {
    // Filled once by a program at start, before any manager call.
    inline static std::unique_ptr<NetCtx> _ctx;
};

// The process-wide context as a netlink context; null (logged) when the slot holds none.
NetlinkCtx* process_netlink_ctx();

}  // namespace netvane
