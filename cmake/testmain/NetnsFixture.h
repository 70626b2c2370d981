// The shell side of kernel-real tests that run in network namespaces of their own: commands
// that must succeed, and ip(8)'s JSON output. Fixtures derive from it and make their namespaces.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

class NetnsFixture : public ::testing::Test {
  protected:
    static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    // The parsed output of "ip -j <args>".
    static nlohmann::json ip(const std::string& args) {
        std::string out;
        FILE* pipe = popen(("ip -j " + args).c_str(), "r");
        if (pipe == nullptr)
            return nullptr;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
            out.append(chunk, n);
        pclose(pipe);
        return nlohmann::json::parse(out, nullptr, false);
    }
};
