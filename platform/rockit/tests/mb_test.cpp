// Memory pools and blocks: sizes, exhaustion, release and misuse.
#include <gtest/gtest.h>

#include "rockit/mpi.h"

namespace {

// Drives the pool calls through the public interface and checks the result code of each misuse.
// The fixture starts the system before each test and stops it afterwards, which also discards
// pools a test leaves behind.
class MbTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(RK_MPI_SYS_Init(), RK_SUCCESS); }
    void TearDown() override { RK_MPI_SYS_Exit(); }
};

TEST_F(MbTest, PoolHandsOutItsBlocksAndTakesThemBack) {
    MbPoolConfig config{};
    config.blockSize = 4096;
    config.blockCount = 1;
    MB_POOL pool = RK_MPI_MB_CreatePool(&config);
    ASSERT_NE(pool, MB_INVALID_POOLID);

    // Refused for its size alone: 4097 exceeds the 4096-byte block although that block is free.
    EXPECT_EQ(RK_MPI_MB_GetMB(pool, 4097, false), nullptr) << "larger than a block";
    MB_BLK mb = RK_MPI_MB_GetMB(pool, 4096, true);
    ASSERT_NE(mb, nullptr);
    EXPECT_NE(RK_MPI_MB_Handle2VirAddr(mb), nullptr);
    EXPECT_EQ(RK_MPI_MB_GetSize(mb), 4096u);
    // Must not block: this thread holds the only block, so a waiting call would never return.
    EXPECT_EQ(RK_MPI_MB_GetMB(pool, 16, false), nullptr) << "the only block is out";
    EXPECT_EQ(RK_MPI_MB_DestroyPool(pool), RK_ERR_NOT_PERM) << "a block is still held";

    EXPECT_EQ(RK_MPI_MB_ReleaseMB(mb), RK_SUCCESS);
    // The first release took the pointer out of the live set.
    EXPECT_EQ(RK_MPI_MB_ReleaseMB(mb), RK_ERR_UNEXIST) << "released twice";
    EXPECT_EQ(RK_MPI_MB_Handle2VirAddr(mb), nullptr);
    EXPECT_EQ(RK_MPI_MB_DestroyPool(pool), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_MB_DestroyPool(pool), RK_ERR_UNEXIST);
    EXPECT_EQ(RK_MPI_MB_GetMB(pool, 16, false), nullptr);
}

TEST_F(MbTest, BadArgumentsGiveErrorsNotCrashes) {
    MbPoolConfig empty{};
    EXPECT_EQ(RK_MPI_MB_CreatePool(&empty), MB_INVALID_POOLID);
    EXPECT_EQ(RK_MPI_MB_CreatePool(nullptr), MB_INVALID_POOLID);
    EXPECT_EQ(RK_MPI_MB_ReleaseMB(nullptr), RK_ERR_NULL_PTR);
    EXPECT_EQ(RK_MPI_MB_Handle2VirAddr(nullptr), nullptr);
    // A valid address that is no block: the calls must refuse it by lookup, without reading
    // through it.
    int notABlock = 0;
    EXPECT_EQ(RK_MPI_MB_ReleaseMB(reinterpret_cast<MB_BLK>(&notABlock)), RK_ERR_UNEXIST);
    EXPECT_EQ(RK_MPI_MB_Handle2VirAddr(reinterpret_cast<MB_BLK>(&notABlock)), nullptr);
}

// Uses no fixture, so the system is not started here.
TEST(MbSystem, NothingBeforeInit) {
    MbPoolConfig config{};
    config.blockSize = 64;
    config.blockCount = 1;
    EXPECT_EQ(RK_MPI_MB_CreatePool(&config), MB_INVALID_POOLID);
}

}  // namespace
