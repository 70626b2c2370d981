#include "Base64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

extern "C" int mg_base64_encode(const unsigned char* src, size_t src_len, char* dst, size_t* dst_len) {
    if (dst == nullptr || dst_len == nullptr || (src == nullptr && src_len != 0))
        return 0;
    // Above this length the room needed does not fit in a size_t.
    constexpr size_t kLongest = (SIZE_MAX / 4 - 1) * 3;
    const size_t needed = src_len > kLongest ? SIZE_MAX : (src_len + 2) / 3 * 4 + 1;
    if (*dst_len < needed) {
        if (*dst_len > 0)
            dst[0] = '\0';
        *dst_len = needed;
        return 0;
    }
    size_t out = 0;
    size_t i = 0;
    for (; i + 3 <= src_len; i += 3) {
        const unsigned v = src[i] << 16 | src[i + 1] << 8 | src[i + 2];
        dst[out++] = kAlphabet[v >> 18];
        dst[out++] = kAlphabet[v >> 12 & 63];
        dst[out++] = kAlphabet[v >> 6 & 63];
        dst[out++] = kAlphabet[v & 63];
    }
    if (i < src_len) {
        const bool two = i + 1 < src_len;
        const unsigned v = src[i] << 16 | (two ? src[i + 1] << 8 : 0);
        dst[out++] = kAlphabet[v >> 18];
        dst[out++] = kAlphabet[v >> 12 & 63];
        dst[out++] = two ? kAlphabet[v >> 6 & 63] : '=';
        dst[out++] = '=';
    }
    dst[out++] = '\0';
    *dst_len = out;
    return -1;
}
