// Every fixed path of the unit lives under one root directory: "/" on the board, moved by the
// environment variable VORNAPP_ROOT (tests and the simulator use a folder of their own).
#pragma once

#include <string>

namespace vornapp {

// The root as it is now ("" for "/"), without a trailing slash.
std::string root_dir();

// An absolute unit path ("/etc/...") under the root.
std::string root_path(const std::string& absolute);

}  // namespace vornapp
