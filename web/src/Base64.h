// Base64 (RFC 4648, with padding) in civetweb's function interface; Debian's civetweb 1.15 does
// not have this one.
#pragma once

#include <cstddef>

extern "C" {

// Encodes src_len bytes of src into dst as a zero-terminated text. *dst_len is the room in dst on
// entry; on success it becomes the number of characters written, without the terminating zero,
// and the result is -1. When the room is too small nothing is encoded, dst holds an empty text
// (when it has room for one), *dst_len becomes the room needed and the result is 0.
int mg_base64_encode(const unsigned char* src, size_t src_len, char* dst, size_t* dst_len);
}
