#include "core/Root.h"

#include <cstdlib>

namespace vornapp {

std::string root_dir() {
    const char* env = std::getenv("VORNAPP_ROOT");
    std::string root = env != nullptr ? env : "";
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

std::string root_path(const std::string& absolute) {
    return root_dir() + absolute;
}

}  // namespace vornapp
