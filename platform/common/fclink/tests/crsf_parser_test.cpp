// CrsfParser: frames found, noise and corrupted frames skipped, resynchronisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fclink/CrsfParser.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frame(uint8_t addr, uint8_t type, const Bytes& payload) {
    Bytes f(payload.size() + 4, 0);
    f[0] = addr;
    f[1] = uint8_t(payload.size() + 2);
    f[2] = type;
    std::copy(payload.begin(), payload.end(), f.begin() + 3);
    crsf_finalize(f.data());
    return f;
}

struct Collector {
    CrsfParser parser;
    std::vector<Bytes> frames;
    Collector() {
        parser.setOnReadyCallback([this](const crsf_header_s* h) {
            auto* p = reinterpret_cast<const uint8_t*>(h);
            frames.emplace_back(p, p + h->frame_size + 2);
        });
    }
    void feed(const Bytes& b) { parser.parse(b.data(), b.size()); }
};

TEST(CrsfParser, FindsFramesAmidNoiseAndCorruption) {
    Bytes att = frame(CRSF_SYNC_BYTE, CRSF_FRAMETYPE_ATTITUDE, {0, 1, 0, 2, 0, 3});
    Bytes bat =
        frame(CRSF_ADDRESS_CRSF_TRANSMITTER, CRSF_FRAMETYPE_BATTERY_SENSOR, {0, 120, 0, 5, 0, 0, 100, 80});
    Bytes bad = att;
    bad[4] ^= 1;
    struct Case {
        const char* name;
        Bytes input;
        std::vector<Bytes> expected;
    } cases[] = {
        {"one", att, {att}},
        {"noise before",
         [&] {
             Bytes b = {0x01, 0x02, 0xC8, 0x01};
             b.insert(b.end(), att.begin(), att.end());
             return b;
         }(),
         {att}},
        {"corrupt then good",
         [&] {
             Bytes b = bad;
             b.insert(b.end(), bat.begin(), bat.end());
             return b;
         }(),
         {bat}},
        {"oversize length byte",
         [&] {
             Bytes b = {0xC8, 0x7F};
             b.insert(b.end(), att.begin(), att.end());
             return b;
         }(),
         {att}},
    };
    for (const auto& c : cases) {
        Collector col;
        col.feed(c.input);
        EXPECT_EQ(col.frames, c.expected) << c.name;
    }
}

TEST(CrsfParser, ByteByByteAndStats) {
    Bytes att = frame(CRSF_SYNC_BYTE, CRSF_FRAMETYPE_ATTITUDE, {0, 1, 0, 2, 0, 3});
    Collector col;
    Bytes all = att;
    all.insert(all.end(), att.begin(), att.end());
    all[3] ^= 0xFF;  // first frame corrupt
    for (uint8_t b : all)
        col.parser.parse(&b, 1);
    EXPECT_EQ(col.frames, std::vector<Bytes>{att});
    EXPECT_EQ(col.parser.stats().frames, 1u);
    EXPECT_GE(col.parser.stats().badCrc, 1u);
}

}  // namespace
