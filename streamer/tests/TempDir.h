// A fresh folder of the test inside the test process's root, which goes when the root is removed
// (kept when the test fails).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::path(std::getenv("VORNAPP_ROOT")) / "scratch" /
               (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    std::string file(const std::string& name, const std::string& content) const {
        std::string p = (path / name).string();
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};
