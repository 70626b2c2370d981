// Base64 (RFC 4648, with padding) in civetweb's function interface. civetweb 1.16 and later
// export mg_base64_encode; for an older one, such as Debian's 1.15, Base64.cpp defines it with the
// same signature and result (cmake/FindCivetweb.cmake tells which, at configure time).
#pragma once

#include <civetweb.h>

#include <cstddef>

#if !defined(VORNAPP_CIVETWEB_HAS_BASE64_ENCODE)
extern "C" {

// Encodes src_len bytes of src into dst as a zero-terminated text. *dst_len is the room in dst on
// entry; on success it becomes the number of characters written, the terminating zero counted,
// and the result is -1. When the room is too small nothing is encoded, dst holds an empty text
// (when it has room for one), *dst_len becomes the room needed and the result is 0. A null dst or
// dst_len encodes nothing and gives 0.
int mg_base64_encode(const unsigned char* src, size_t src_len, char* dst, size_t* dst_len);
}
#endif
