// A fresh folder under the test build's temp folder, removed at the end of the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

// The folder is named after the running test, such as /tmp/streamer/Suite.Name when
// VORNAPP_TEST_TMP is unset. Create it inside a test, as current_test_info() is null elsewhere.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        const char* base = std::getenv("VORNAPP_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::path(base ? base : "/tmp") / "streamer" /
               (std::string(info->test_suite_name()) + "." + info->name());
        // Clears what an aborted run left behind; a second TempDir alive in the same test would
        // empty the first.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name, const std::string& content) const {
        std::string p = (path / name).string();
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};
