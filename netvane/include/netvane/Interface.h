// A network link as the kernel reports it, with its traffic counters.
#pragma once

#include <cstdint>
#include <string>

namespace netvane {

class Interface {
  public:
    virtual ~Interface() = default;

    std::string name() const;
    void printInfo() const;
    void printStats() const;

    uint8_t family = 0;
    uint16_t type = 0;  // ARPHRD numbering
    int32_t index = 0;
    uint32_t flags = 0;  // IFF numbering
    uint32_t change = 0;
    unsigned char address[6] = {};
    unsigned char broadcast[6] = {};
    char ifname[16] = {};  // zero-terminated
    uint32_t mtu = 0;
    int32_t link = 0;
    uint64_t rx_bytes = 0;
    uint64_t rx_packets = 0;
    uint64_t rx_errors = 0;
    uint64_t rx_dropped = 0;
    uint64_t tx_bytes = 0;
    uint64_t tx_packets = 0;
    uint64_t tx_errors = 0;
    uint64_t tx_dropped = 0;
};

}  // namespace netvane
