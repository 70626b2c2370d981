#include "modem/ImeiSuffix.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ImeiSuffix, StableFourHexDigitsThatTellUnitsApart) {
    // Units keep their names across releases: these values are part of stored settings (computed
    // apart from this code, from the documented mix and reduction).
    const std::vector<std::pair<uint64_t, int>> known = {
        {356938035643809ull, 0x0CAE}, {490154203237518ull, 0xE541}, {0ull, 0x7B1D}, {UINT64_MAX, 0x1B65}};
    for (const auto& [imei, suffix] : known)
        EXPECT_EQ(imei_suffix_lemire(imei), suffix) << imei;

    // Consecutive IMEIs (one production batch) spread over the range.
    std::set<int> seen;
    for (uint64_t imei = 356938035640000ull; imei < 356938035641000ull; ++imei) {
        const int s = imei_suffix_lemire(imei);
        ASSERT_GE(s, 0);
        ASSERT_LE(s, 0xFFFF);
        seen.insert(s);
    }
    EXPECT_GT(seen.size(), 990u);
}

}  // namespace
