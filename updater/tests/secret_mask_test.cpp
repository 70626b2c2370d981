/*
 * Gives message bodies to mask_secrets and compares the text meant for the log. A JSON body comes
 * back written anew with its keys sorted, which is why "id" moves ahead of "token" in the expected
 * text. An empty body or one that is not JSON has to come back unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "SecretMask.h"

namespace {

TEST(SecretMask, SecretValuesAreMaskedAtAnyDepth) {
    // Each pair is the body and its logged form.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"accessToken":"t0k"})", R"({"accessToken":"***"})"},
        {R"({"token":"s1g","id":"UNIT"})", R"({"id":"UNIT","token":"***"})"},
        {R"({"authIceServers":[{"url":"turn:x","username":"u","password":"pw"}]})",
         R"({"authIceServers":[{"password":"***","url":"turn:x","username":"u"}]})"},
        {R"({"wifiSettings":{"password":"wifi-pw","ssid":"V"},"pass":"1234"})",
         R"({"pass":"***","wifiSettings":{"password":"***","ssid":"V"}})"},
        // Only text values are secrets; other keys and other types stay as they are.
        {R"({"token":null,"tokens":"t","passwordHint":"h","firmwareVersion":67840})",
         R"({"firmwareVersion":67840,"passwordHint":"h","token":null,"tokens":"t"})"},
        {R"([{"token":"a"},"token"])", R"([{"token":"***"},"token"])"},
        {"", ""},
        {"not json", "not json"},
    };
    for (const auto& [body, logged] : cases)
        EXPECT_EQ(mask_secrets(body), logged) << body;
}

}  // namespace
