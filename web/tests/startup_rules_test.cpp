#include <gtest/gtest.h>

#include <cstdlib>

#include "StartupRules.h"
#include "modem/ImeiSuffix.h"
#include "settings/Defaults.h"
#include "settings/Parameters.h"

namespace {

// Shorter suffixes are filled to four digits, so 0xf gives 000F. 26 characters plus "-ABCD" make
// exactly 31; with 28, only "-AB" still fits.
TEST(UniqueSsid, SuffixInUpperCaseHexCutTo31Characters) {
    const struct {
        std::string ssid;
        int suffix;
        std::string expected;
    } cases[] = {
        {"VORNAPP", 0x1a2b, "VORNAPP-1A2B"},
        {"VORNAPP", 0xf, "VORNAPP-000F"},
        {"VORNAPP", 0x12345, "VORNAPP-12345"},  // more digits when the value needs them
        {std::string(26, 'n'), 0xabcd, std::string(26, 'n') + "-ABCD"},
        {std::string(28, 'n'), 0xabcd, std::string(28, 'n') + "-AB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unique_ssid(c.ssid, c.suffix), c.expected);
}

TEST(DefaultSsid, OnlyTheExactDefaultGainsTheSuffix) {
    const uint64_t imei = 356938035643809ull;
    // The expected name comes from the same helpers, so this test is about when the name changes,
    // not how it looks.
    const std::string unique = unique_ssid(vornapp::Defaults::ssid, imei_suffix_lemire(imei));
    const std::string& def = vornapp::Defaults::ssid;
    const struct {
        std::string stored;
        std::string expected;
    } cases[] = {
        {def, unique},
        {def + " ", def + " "},                                          // longer
        {def.substr(0, def.size() - 1), def.substr(0, def.size() - 1)},  // shorter
        {"vornapp", "vornapp"},                                          // one byte differs
        {unique, unique},                                                // a second start keeps it
    };
    const std::string path = std::string(std::getenv("VORNAPP_ROOT")) + "/settings.json";
    for (const auto& c : cases) {
        Parameters store(path);
        store.init();
        WifiSettings wifi;
        wifi.ssid = c.stored;
        wifi.channel = 11;
        store.setWifiSettings(wifi);
        ASSERT_TRUE(store.save());
        // The result must be true exactly when the name was changed.
        EXPECT_EQ(make_default_ssid_unique(store, imei), c.stored != c.expected);

        // Nothing is saved between the call and this second read, so make_default_ssid_unique must
        // have saved its change itself.
        Parameters reread(path);
        reread.init();
        EXPECT_EQ(reread.wifiSettings().ssid, c.expected) << c.stored;
        EXPECT_EQ(reread.wifiSettings().channel, 11) << "the other fields stay";
    }
}

}  // namespace
