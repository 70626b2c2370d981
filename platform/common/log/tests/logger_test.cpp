#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/FileUtil.h"
#include "settings/Defaults.h"
#include "vornapp/Logger.h"

namespace {

TEST(Logger, FiltersByLevelAndWritesNameTimeAndLevel) {
    vornapp::Logger::init_cleanup("filter", "", 1, 3, 1 << 20, 2);
    vornapp::Logger::log(2, "not written");
    vornapp::Logger::log(4, "written %d", 7);
    vornapp::Logger::flush();
    auto text = vornapp::read_file(vornapp::Defaults::log_path + "/filter.log");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("not written"), std::string::npos);
    EXPECT_NE(text->find("filter [error] written 7"), std::string::npos) << *text;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>((*text)[0])));  // starts with the date
}

TEST(Logger, RotatesAtMaxSizeKeepingMaxFiles) {
    const std::string dir = std::string(std::getenv("VORNAPP_ROOT")) + "/logs";
    vornapp::Logger::init_cleanup("rotate", dir, 1, 0, 4096, 2);
    const std::string line(200, 'r');
    for (int i = 0; i < 200; ++i)
        vornapp::Logger::log(2, "%d %s", i, line.c_str());
    vornapp::Logger::flush();
    EXPECT_TRUE(std::filesystem::exists(dir + "/rotate.log"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/rotate.1.log"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/rotate.2.log"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/rotate.3.log"));
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_LE(entry.file_size(), 4096u + 300u) << entry.path();
    auto last = vornapp::read_file(dir + "/rotate.log");
    ASSERT_TRUE(last);
    EXPECT_NE(last->find("199 r"), std::string::npos);
}

}  // namespace
