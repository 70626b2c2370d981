// The argument vector that exec and posix_spawn take, made from strings: pointers into them (which
// must outlive it), ended by a null pointer. Header only, for the command runners and the tests.
#pragma once

#include <string>
#include <vector>

namespace vornapp {

inline std::vector<char*> exec_argv(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

}  // namespace vornapp
