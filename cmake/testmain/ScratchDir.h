// A fresh folder of a test's own inside its process's unit root (test_main.cpp): it goes with the
// root when the program passes and stays with it, its path printed, when it fails.
#pragma once

#include <stdlib.h>

#include <stdexcept>
#include <string>

inline std::string scratch_dir(const std::string& tag) {
    const char* root = std::getenv("VORNAPP_ROOT");
    std::string dir = std::string(root != nullptr ? root : "/tmp") + "/" + tag + "-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + dir + " failed");
    return dir;
}
