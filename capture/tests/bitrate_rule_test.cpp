// The bitrate rule, alone and through the record file onto a live encoder channel.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "BitrateRule.h"
#include "Venc.h"
#include "rockit/mpi.h"
#include "settings/Defaults.h"

namespace {

// The limits are 1000 and 4000 throughout. 3000 gives 2700, but 4000 is not below the maximum and
// so loses no tenth.
TEST(AbrBitrate, FollowsTheAvailableBandwidthWithinMinAndMax) {
    struct Case {
        uint8_t valid;
        int32_t available;
        uint32_t want;
    } cases[] = {
        {1, 500, 1000},                                                    // below the minimum
        {1, 1050, 1000},                                                   // 945 would be below the minimum
        {1, 1112, 1000},                                                   // 1000.8 truncates to 1000
        {1, 3000, 2700}, {1, 4000, 4000}, {1, 9000, 4000}, {1, -1, 4000},  // negative counts as very large
        {1, 0, 1000},    {0, 500, 4000},  // not valid: the maximum whatever it holds
        {0, 9000, 4000},
    };
    for (const auto& c : cases) {
        // The last field, incoming, plays no part in the rule.
        BitrateInfoData info{c.valid, c.available, 0};
        EXPECT_EQ(abr_bitrate(info, 1000, 4000), c.want) << int(c.valid) << " " << c.available;
    }
    BitrateInfoData info{1, 100, 0};
    EXPECT_EQ(abr_bitrate(info, 5000, 4000), 4000u) << "a minimum above the maximum gives the maximum";
}

// Gives each test a live channel that starts at 4000, so any other rate read back proves that a
// record was applied.
class ApplyAbrTest : public ::testing::Test {
  protected:
    static constexpr int32_t kChn = 3;

    void SetUp() override {
        ASSERT_EQ(RK_MPI_SYS_Init(), RK_SUCCESS);
        ASSERT_EQ(venc_init(kChn, 64, 64, 64 * 64 * 2, RK_PIXFMT_YUYV422, RK_CODEC_H264, 4000), RK_SUCCESS);
        // An output stream creates the file but not its directory.
        std::filesystem::create_directories(
            std::filesystem::path(vornapp::Defaults::abr_file_lock).parent_path());
    }
    // Shuts the platform down so that the next SetUp can create the same channel again.
    void TearDown() override { RK_MPI_SYS_Exit(); }

    static void write_file(const void* data, size_t n) {
        // Truncation keeps no tail of a longer earlier record, which the 8-byte case relies on.
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // the record is read.
        std::ofstream(vornapp::Defaults::abr_file_lock, std::ios::binary | std::ios::trunc)
            .write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    }

    // Asks the platform for the rate, so the tests see what the channel holds and not what was
    // requested.
    static uint32_t bitrate() {
        VencChnAttr attr{};
        EXPECT_EQ(RK_MPI_VENC_GetChnAttr(kChn, &attr), RK_SUCCESS);
        return attr.rc.bitRate;
    }
};

TEST_F(ApplyAbrTest, RecordMovesTheChannelAndValidZeroGoesBackToTheMaximum) {
    // 01 b8 0b 00 00 ...: valid, available 3000 little-endian, incoming 1800.
    const uint8_t record[9] = {0x01, 0xb8, 0x0b, 0x00, 0x00, 0x08, 0x07, 0x00, 0x00};
    write_file(record, sizeof(record));
    BitrateInfoData info{};
    apply_abr_bitrate(kChn, 1000, 4000, info);
    // Packed fields are copied out before the comparison binds references to them.
    EXPECT_EQ(int{info.valid}, 1);
    EXPECT_EQ(int32_t{info.available}, 3000);
    EXPECT_EQ(int32_t{info.incoming}, 1800);
    // 3000 is below the maximum, so nine tenths of it apply.
    EXPECT_EQ(bitrate(), 2700u);

    // f4 01 is 500, which a valid record would turn into 1000; the zero first byte makes the rule
    // ignore it.
    const uint8_t off[9] = {0x00, 0xf4, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    write_file(off, sizeof(off));
    apply_abr_bitrate(kChn, 1000, 4000, info);
    EXPECT_EQ(bitrate(), 4000u);
}

TEST_F(ApplyAbrTest, ShortRecordChangesNothing) {
    const uint8_t record[9] = {0x01, 0xf4, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    write_file(record, sizeof(record));
    BitrateInfoData info{};
    apply_abr_bitrate(kChn, 1000, 4000, info);
    // 90 % of 500 is 450, raised to the minimum. The rate has now left 4000, so a short record
    // wrongly treated as not valid would show up as a return to the maximum.
    ASSERT_EQ(bitrate(), 1000u);

    // One byte short of the packed record: one flag byte and two 4-byte integers.
    write_file(record, 8);
    BitrateInfoData before = info;
    apply_abr_bitrate(kChn, 1000, 4000, info);
    EXPECT_EQ(bitrate(), 1000u);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0);
}

TEST_F(ApplyAbrTest, MissingChannelIsReportedNotFatal) {
    const uint8_t record[9] = {0x01, 0xf4, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    write_file(record, sizeof(record));
    BitrateInfoData info{};
    // SetUp created only kChn. The failure for the next channel is dropped inside
    // apply_abr_bitrate, so the call returns normally and kChn keeps its rate.
    apply_abr_bitrate(kChn + 1, 1000, 4000, info);
    EXPECT_EQ(bitrate(), 4000u);
    EXPECT_EQ(venc_set_bitrate(kChn + 1, 1000), -1);
}

}  // namespace
