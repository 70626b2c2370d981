// Whether a text can be a network interface name as the kernel accepts them (internal): 1 to 15
// characters, no "/", ":" or white space, not "." or "..". Names go into paths and socket options.
#pragma once

#include <cctype>
#include <string_view>

namespace vornapp::detail {

inline bool valid_interface_name(std::string_view name) {
    if (name.empty() || name.size() > 15 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == ':' || c == '\0' || std::isspace(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace vornapp::detail
