#include "core/md5sum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/FileUtil.h"
#include "services/Command.h"

namespace {

std::string root() {
    return std::getenv("VORNAPP_ROOT");
}

// Both forms agree with coreutils' md5sum, also on files longer than one read chunk.
TEST(Md5sum, DigestAndTextMatchCoreutils) {
    const std::string contents[] = {"", "The quick brown fox jumps over the lazy dog",
                                    std::string(200000, 'x') + "tail"};
    int n = 0;
    for (const auto& content : contents) {
        const std::string path = root() + "/file" + std::to_string(n++);
        ASSERT_TRUE(vornapp::write_file_atomic(path, content));
        auto expected = execute_command_ret("md5sum '" + path + "'");
        ASSERT_EQ(expected.code, 0);
        const std::string text = expected.lines.at(0).substr(0, 32);

        EXPECT_EQ(md5sum(path), text);
        unsigned char digest[16];
        ASSERT_EQ(md5sum(path, digest), 0);
        char hex[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_EQ(std::string(hex), text);
    }
}

TEST(Md5sum, UnreadablePathFails) {
    for (const std::string& path : {root() + "/missing", root()}) {  // a folder is not readable as a file
        unsigned char digest[16];
        std::memset(digest, 0xab, sizeof(digest));
        EXPECT_LT(md5sum(path, digest), 0) << path;
        EXPECT_EQ(digest[0], 0) << path;
        EXPECT_EQ(md5sum(path), "") << path;
    }
}

}  // namespace
