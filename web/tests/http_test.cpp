/*
 * Pins down how the HTTP helpers read a Content-Length header and write JSON answers. The parser
 * must tell a missing or malformed number from one that is too large, and both text forms must
 * cope with any bytes in a string.
 */
#include <gtest/gtest.h>

#include "Http.h"

namespace {

using nlohmann::json;

// Numbers too big for 64 bits come back as max + 1, here 65537, so a caller's single "greater than
// max" test catches them; malformed text gives no value at all.
TEST(ContentLength, OnlyPlainDecimalNumbersAndNoOverflow) {
    constexpr uint64_t max = 65536;
    const struct {
        const char* text;
        std::optional<uint64_t> value;
    } cases[] = {
        {"0", 0},
        {"17", 17},
        {" 42 ", 42},
        {"65536", 65536},
        {"65537", 65537},
        {"18446744073709551616", max + 1},  // 2^64: would wrap to 0 unchecked
        {"99999999999999999999999999999999", max + 1},
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_content_length(c.text, max), c.value) << (c.text ? c.text : "(no header)");
}

TEST(AnswerText, OneMemberALineKeysSortedNoIndent) {
    const json doc = json::parse(R"({"b": [1, {"y": null, "x": true}], "a": "t", "c": {}, "d": []})");
    EXPECT_EQ(
        answer_text(doc),
        "{\n\"a\": \"t\",\n\"b\": [\n1,\n{\n\"x\": true,\n\"y\": null\n}\n],\n\"c\": {},\n\"d\": []\n}");
    EXPECT_EQ(compact_text(doc), R"({"a":"t","b":[1,{"x":true,"y":null}],"c":{},"d":[]})");
}

TEST(AnswerText, InvalidUtf8IsReplacedNotRaised) {
    // "\xff" can never occur in UTF-8 and "\xc3" lacks its second byte; each becomes U+FFFD, the
    // bytes ef bf bd, while the complete "\xc3\xa9" passes unchanged.
    const json doc{{"h\xff", "caf\xc3"}, {"ok", "\xc3\xa9"}};
    EXPECT_EQ(answer_text(doc), "{\n\"h\xef\xbf\xbd\": \"caf\xef\xbf\xbd\",\n\"ok\": \"\xc3\xa9\"\n}");
    EXPECT_EQ(compact_text(doc), "{\"h\xef\xbf\xbd\":\"caf\xef\xbf\xbd\",\"ok\":\"\xc3\xa9\"}");
}

}  // namespace
