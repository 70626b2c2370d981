// A route; addresses binary, network byte order (IPv4 uses the first 4 bytes).
#pragma once

#include <cstdint>
#include <string>

namespace netvane {

class Route {
  public:
    Route() = default;
    virtual ~Route() = default;

    // A unicast route of the main table; dst "default" is the default route of the family.
    // 0, or -1 (logged) when a text does not parse.
    int set(unsigned char family, const std::string& dst, int dst_len, const std::string& gw, int metric);

    std::string getDst() const;
    int getDstLen() const { return dst_len; }
    std::string getGw() const;
    int getMetric() const { return metric; }
    std::string getIfname() const;
    void printInfo() const;

    uint8_t family = 0;
    uint8_t dst_len = 0;
    uint8_t src_len = 0;
    uint8_t tos = 0;
    uint8_t table = 0;
    uint8_t protocol = 0;
    uint8_t scope = 0;
    uint8_t type = 0;
    uint32_t flags = 0;
    unsigned char dst[16] = {};
    unsigned char src[16] = {};
    int32_t iif = 0;
    int32_t oif = 0;
    unsigned char gateway[16] = {};
    int32_t metric = 0;
};

}  // namespace netvane
