#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "core/FileUtil.h"
#include "gpio/GpioCtl.h"
#include "settings/Defaults.h"

namespace {

TEST(GpioCtl, FileBackendStandsForTheLines) {
    // The board configuration is read on first use, so it is laid out before any GpioCtl.
    ASSERT_TRUE(
        vornapp::write_file_atomic(vornapp::Defaults::board_config_file, R"({"gpioBackend": "file"})"));
    GpioCtl button(GpioConfig{"bind-button", "gpiochip0", 3, GpioConfig::Input, false});
    GpioCtl led(GpioConfig{"led", "gpiochip1", 26, GpioConfig::Output, false});

    EXPECT_FALSE(button.read().ok);  // before init there is no line
    ASSERT_TRUE(button.init().ok);
    ASSERT_TRUE(led.init().ok);
    auto idle = button.read();
    ASSERT_TRUE(idle.ok);
    EXPECT_EQ(idle.value, 1);  // an input starts released

    ASSERT_TRUE(vornapp::write_file_atomic(GpioCtl::simPath(button.config()), "0\n"));
    EXPECT_EQ(button.read().value, 0);
    ASSERT_TRUE(led.write(1).ok);
    EXPECT_EQ(*vornapp::read_file(GpioCtl::simPath(led.config())), "1\n");

    ASSERT_TRUE(vornapp::write_file_atomic(GpioCtl::simPath(button.config()), "garbage"));
    auto bad = button.read();
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.error.empty());
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(GpioCtl, FileBackendWritesInPlaceAndOnlyWhenTheLevelChanges) {
    ASSERT_TRUE(
        vornapp::write_file_atomic(vornapp::Defaults::board_config_file, R"({"gpioBackend": "file"})"));
    GpioCtl led(GpioConfig{"led", "gpiochip0", 5, GpioConfig::Output, false});
    ASSERT_TRUE(led.init().ok);
    const std::string path = GpioCtl::simPath(led.config());
    const ino_t inode = statOf(path).st_ino;
    // Marks the file with an old modification time: a write shows as a new one.
    auto age = [&] {
        timespec old[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    };
    struct Step {
        int value;
        bool written;
        const char* content;
    };
    const Step steps[] = {{1, true, "1\n"}, {1, false, "1\n"}, {7, false, "1\n"},
                          {0, true, "0\n"}, {0, false, "0\n"}, {1, true, "1\n"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        age();
        auto r = led.write(s.value);
        EXPECT_TRUE(r.ok) << r.error;
        struct stat st = statOf(path);
        EXPECT_EQ(st.st_mtim.tv_sec != 1000, s.written);
        EXPECT_EQ(st.st_ino, inode);  // the same file, not a replacement
        EXPECT_EQ(*vornapp::read_file(path), s.content);
    }

    // A file left longer by someone else holds only the level after the next change.
    ASSERT_TRUE(vornapp::write_file_atomic(path, "0\nstale text\n"));
    GpioCtl again(led.config());
    ASSERT_TRUE(again.init().ok);
    ASSERT_TRUE(again.write(1).ok);
    EXPECT_EQ(*vornapp::read_file(path), "1\n");
}

TEST(GpioCtl, MissingChipIsAnErrorNotACrash) {
    GpioCtl led(GpioConfig{"led", "no-such-chip", 1, GpioConfig::Output, false});
    auto r = led.init();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("no-such-chip"), std::string::npos);
    EXPECT_FALSE(led.write(1).ok);
}

}  // namespace
