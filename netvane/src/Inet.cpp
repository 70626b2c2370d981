/*
 * Converts addresses between text and network-order bytes and maps families and scopes to sizes
 * and names. Families outside IPv4 and IPv6 give size 0 or an empty text, which callers test.
 */
#include "Inet.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

#include "netvane/Logger.h"

namespace netvane::detail {

int parse_inet(unsigned char family, const std::string& text, unsigned char (&out)[16]) {
    int r = inet_pton(family, text.c_str(), out);
    if (r == 1)
        return 0;
    if (r == 0)
        errno = EINVAL;  // inet_pton leaves errno alone for a text that does not parse
    // A copy, so that the text and the number logged come from the same error.
    int e = errno;
    Logger::log(4, "inet_pton: %s(%d)", strerror(e), e);
    return -1;
}

std::string inet_text(unsigned char family, const unsigned char (&bytes)[16]) {
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(family, bytes, text, sizeof(text)) == nullptr)
        return {};
    return text;
}

size_t inet_size(unsigned char family) {
    return family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0;
}

const char* scope_name(uint8_t scope) {
    switch (scope) {
        case 0:
            return "UNIVERSE";
        case 200:
            return "SITE";
        case 253:
            return "LINK";
        case 254:
            return "HOST";
        case 255:
            return "NOWHERE";
        default:
            // An unnamed scope prints as its number alone in Address::printInfo.
            return "";
    }
}

}  // namespace netvane::detail
