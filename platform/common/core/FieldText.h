// Text fields of fixed-size records are read within their width: up to the first NUL or the end of
// the field, so a full field without a terminating zero is still read safely.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace vornapp {

template <size_t N>
std::string_view field_text(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

}  // namespace vornapp
