#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base64.h"

namespace {

std::string encode(const std::string& in, size_t* reported = nullptr) {
    std::vector<char> out((in.size() + 2) / 3 * 4 + 1, 'x');
    size_t length = out.size();
    EXPECT_EQ(
        mg_base64_encode(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out.data(), &length),
        -1);
    EXPECT_GE(length, 1u);
    EXPECT_EQ(out[length - 1], '\0');
    if (reported != nullptr)
        *reported = length;
    return std::string(out.data(), length - 1);
}

TEST(Base64, TestVectorsOfTheStandard) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [in, out] : cases) {
        size_t reported = 0;
        EXPECT_EQ(encode(in, &reported), out) << in;
        EXPECT_EQ(reported, std::string(out).size() + 1) << "the length counts the terminating zero";
    }
}

// Covers zero bytes and values above 127, which a signed char could spoil. 256 is 85 * 3 + 1, so
// the text ends in "==".
TEST(Base64, EveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(
        encode(all),
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH"
        "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P"
        "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
        "2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==");
}

TEST(Base64, TooLittleRoomEncodesNothingAndTellsTheRoomNeeded) {
    char out[8] = "unused";
    size_t length = sizeof(out);  // "foobar1" needs 12 + 1
    EXPECT_EQ(mg_base64_encode(reinterpret_cast<const unsigned char*>("foobar1"), 7, out, &length), 0);
    EXPECT_EQ(length, 13u);
    EXPECT_STREQ(out, "");
}

}  // namespace
