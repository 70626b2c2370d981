#include "Answer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

std::string nested(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(Answer, SecretMembersAreMaskedAtAnyDepth) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"accessToken":"t0k"})", R"({"accessToken":"***"})"},
        {R"({"token":"s1g","id":"UNIT"})", R"({"id":"UNIT","token":"***"})"},
        {R"({"authIceServers":[{"url":"turn:x","username":"u","password":"pw"}]})",
         R"({"authIceServers":[{"password":"***","url":"turn:x","username":"u"}]})"},
        {R"({"wifiSettings":{"password":"wifi-pw","ssid":"V"},"pass":"1234"})",
         R"({"pass":"***","wifiSettings":{"password":"***","ssid":"V"}})"},
        // The secret word anywhere in the name, in any case; the value whatever its type.
        {R"({"refreshToken":"r","apiKey":"k","wifiPassword":"w","clientSecret":"c","PASSCODE":1234})",
         R"({"PASSCODE":"***","apiKey":"***","clientSecret":"***","refreshToken":"***","wifiPassword":"***"})"},
        {R"({"keys":{"ssh":"-----BEGIN"},"token":null,"firmwareVersion":67840})",
         R"({"firmwareVersion":67840,"keys":"***","token":"***"})"},
        {R"([{"token":"a"},"token"])", R"([{"token":"***"},"token"])"},
        {"", ""},
        // A body that does not parse is given by its length only.
        {R"({"apiKey":"k-unterminated)", "(25 bytes that do not parse)"},
        {nested(kMaxAnswerDepth + 1), "(130 bytes that do not parse)"},
    };
    for (const auto& [body, logged] : cases)
        EXPECT_EQ(mask_secrets(body), logged) << body;
}

TEST(Answer, DeepOrMalformedBodiesAreParseErrorsThatQuoteNothing) {
    EXPECT_EQ(parse_answer(nested(kMaxAnswerDepth)), json::parse(nested(kMaxAnswerDepth)));
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {nested(kMaxAnswerDepth + 1), "nested deeper than 64"},
        // Deep enough that work on the values by recursion would run off the stack.
        {nested(1 << 20), "nested deeper than 64"},
        {R"({"apiKey":"k-unterminated)", "missing closing quote"},
        {"secret-word", "invalid literal"},
        {R"({"a":1} 5)", "expected end of input"},
    };
    for (const auto& c : cases) {
        try {
            parse_answer(c.body);
            ADD_FAILURE() << "parsed: " << c.body.substr(0, 40);
        } catch (const json::parse_error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.error), std::string::npos) << text;
            EXPECT_EQ(text.find("unterminated"), std::string::npos) << text;
            EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(mask_secrets(nested(1 << 20)), "(2097152 bytes that do not parse)");
}

}  // namespace
