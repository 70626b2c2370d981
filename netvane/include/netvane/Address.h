// An address of one link; binary, network byte order (IPv4 uses the first 4 bytes).
#pragma once

#include <cstdint>
#include <string>

namespace netvane {

class Address {
  public:
    Address() = default;
    virtual ~Address() = default;

    // Parses the text into local and address; 0, or -1 (logged) when it does not parse.
    int set(unsigned char family, const std::string& address, unsigned char prefixlen, unsigned char scope,
            unsigned int flags);
    void printInfo() const;

    uint8_t family = 0;
    uint8_t prefixlen = 0;
    uint8_t scope = 0;
    int32_t index = 0;
    uint32_t flags = 0;  // IFA_F numbering
    unsigned char local[16] = {};
    unsigned char address[16] = {};
};

}  // namespace netvane
