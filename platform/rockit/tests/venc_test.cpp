// Encoder channels on the software codecs: packs, key frames, parameter sets, bit-rate changes
// from another thread, and error codes for every misuse.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "rockit/mpi.h"

namespace {

// Runs real encodes through the public calls on one channel and inspects the resulting byte
// streams. The fixture's open makes a one-block pool, takes the block as the picture buffer, then
// creates and starts the channel; encode sends one frame and copies out its pack. Tests fill the
// block with noise when pack sizes matter, and read NAL unit types to recognise key frames. A test
// that opens twice must first undo the channel, block and pool itself, as the bit-rate test does.
constexpr int32_t kChn = 3;
// Frame spacing in microseconds for 30 frames a second: 1000000 / 30, rounded down.
constexpr uint64_t kFrameUs = 33333;

// NAL unit types of an Annex B access unit.
std::vector<int> nal_types(const uint8_t* p, size_t n, bool h265) {
    std::vector<int> types;
    // The bound keeps the header byte p[i + 3] inside the buffer; input shorter than four bytes
    // yields no types.
    for (size_t i = 0; i + 3 < n; ++i) {
        // Matches the three-byte start code. The four-byte form 00 00 00 01 is found one position
        // later, so both forms work.
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            uint8_t h = p[i + 3];
            // H.264 keeps the type in the low five bits, H.265 in bits 1 to 6. For example 0x67 &
            // 0x1f is 7 (SPS), and 0x40 >> 1 is 32 (VPS).
            types.push_back(h265 ? (h >> 1) & 0x3f : h & 0x1f);
            // Together with the loop's own step this resumes after the header byte: a start code
            // at 0 continues the search at 4.
            i += 3;
        }
    }
    return types;
}

// A private copy of a pack, which stays usable after the stream buffer has been given back.
struct Pack {
    std::vector<uint8_t> bytes;
    uint64_t pts;
    bool keyFrame;
};

class VencTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(RK_MPI_SYS_Init(), RK_SUCCESS); }
    void TearDown() override {
        // The block goes first, because DestroyPool refuses a pool with a block still held. Both
        // checks allow for tests that never opened anything or cleaned up themselves; a channel
        // left open is destroyed by the Exit below.
        if (mb_ != nullptr)
            RK_MPI_MB_ReleaseMB(mb_);
        if (pool_ != MB_INVALID_POOLID)
            RK_MPI_MB_DestroyPool(pool_);
        RK_MPI_SYS_Exit();
    }

    static VencChnAttr attributes(uint32_t codec, uint32_t fmt, uint32_t w, uint32_t h, uint32_t kbps) {
        VencChnAttr attr{};
        attr.venc.codecType = codec;
        attr.venc.pixelFormat = fmt;
        attr.venc.profile = codec == RK_CODEC_H264 ? RK_H264_PROFILE_MAIN : 0;
        attr.venc.bufSize = w * h * 2;
        // The virtual size equals the picture size, so rows and planes carry no padding.
        attr.venc.picWidth = attr.venc.virWidth = w;
        attr.venc.picHeight = attr.venc.virHeight = h;
        // The misuse test depends on this count: it fills two buffers and expects the third frame
        // to be refused.
        attr.venc.streamBufCount = 2;
        attr.rc.rcMode = codec == RK_CODEC_H264 ? RK_RC_H264_CBR : RK_RC_H265_CBR;
        // Gives the key frames at 0, 30 and 60 that the codec test expects.
        attr.rc.gop = 30;
        attr.rc.bitRate = kbps;
        return attr;
    }

    // The block size is passed separately from the picture size so that a test can make the block
    // too small on purpose. A failed ASSERT in here leaves only this helper, not the test that
    // called it.
    void open(uint32_t codec, uint32_t fmt, uint32_t w, uint32_t h, uint32_t kbps, uint64_t blockSize) {
        attr_ = attributes(codec, fmt, w, h, kbps);
        MbPoolConfig config{};
        config.blockSize = blockSize;
        config.blockCount = 1;
        pool_ = RK_MPI_MB_CreatePool(&config);
        ASSERT_NE(pool_, MB_INVALID_POOLID);
        // Returns at once despite the blocking flag, since the new pool's only block is free.
        mb_ = RK_MPI_MB_GetMB(pool_, blockSize, true);
        ASSERT_NE(mb_, nullptr);
        block_ = static_cast<uint8_t*>(RK_MPI_MB_Handle2VirAddr(mb_));
        blockSize_ = blockSize;
        ASSERT_EQ(RK_MPI_VENC_CreateChn(kChn, &attr_), RK_SUCCESS);
        VencRecvParam recv{-1};
        ASSERT_EQ(RK_MPI_VENC_StartRecvFrame(kChn, &recv), RK_SUCCESS);
    }

    // Fresh noise, so that the encoder spends every bit it is allowed.
    void fill_noise() {
        // Each draw gives 32 bits, of which the low eight are kept.
        for (uint64_t i = 0; i < blockSize_; ++i)
            block_[i] = static_cast<uint8_t>(rng_());
    }

    VideoFrameInfo frame(uint32_t n) const {
        VideoFrameInfo f{};
        f.mbBlk = mb_;
        f.width = f.virWidth = attr_.venc.picWidth;
        f.height = f.virHeight = attr_.venc.picHeight;
        f.pixelFormat = attr_.venc.pixelFormat;
        f.timeRef = n;
        // Computed in 64 bits because kFrameUs is 64-bit. Frame 30 gets 1000000 + 30 * 33333 =
        // 1999990.
        f.pts = 1000000 + n * kFrameUs;
        return f;
    }

    // Sends frame n and takes its pack.
    Pack encode(uint32_t n) {
        VideoFrameInfo f = frame(n);
        EXPECT_EQ(RK_MPI_VENC_SendFrame(kChn, &f, -1), RK_SUCCESS);
        VencPack pack{};
        // The stream points at the local pack, which the encoder fills in, so pack has to stay in
        // scope until the release.
        VencStream stream{&pack, 1, 0};
        EXPECT_EQ(RK_MPI_VENC_GetStream(kChn, &stream, -1), RK_SUCCESS);
        EXPECT_EQ(stream.packCount, 1u);
        auto* p = static_cast<const uint8_t*>(RK_MPI_MB_Handle2VirAddr(pack.mbBlk));
        Pack out{{}, pack.pts, pack.keyFrame};
        // EXPECT failures do not stop the function, so a failed GetStream can lead here with no
        // address; the caller then sees empty bytes. The copy must precede ReleaseStream, which
        // gives the buffer back.
        if (p != nullptr)
            out.bytes.assign(p, p + pack.len);
        EXPECT_EQ(RK_MPI_VENC_ReleaseStream(kChn, &stream), RK_SUCCESS);
        return out;
    }

    VencChnAttr attr_{};
    MB_POOL pool_ = MB_INVALID_POOLID;
    MB_BLK mb_ = nullptr;
    uint8_t* block_ = nullptr;
    uint64_t blockSize_ = 0;
    // A fixed seed makes the noise the same on each run, so pack sizes do not vary with the input.
    std::mt19937 rng_{7};
};

// One row of the codec test: what to encode, how large its picture buffer is, and which NAL types
// mark its key frames.
struct CodecCase {
    uint32_t codec;
    uint32_t fmt;
    // A plain function pointer, so the lambdas given for it must not capture anything.
    uint64_t (*blockSize)(uint32_t w, uint32_t h);
    std::vector<int> parameterSets;  // NAL types before the IDR slice
    std::vector<int> idrTypes;
};

class VencCodecTest : public VencTest, public ::testing::WithParamInterface<CodecCase> {};

// One pack per frame with the frame's pts, an IDR every 30 frames led by the parameter sets,
// and no other key frames.
TEST_P(VencCodecTest, OnePackPerFrameAndIdrEveryThirtyFrames) {
    const CodecCase& c = GetParam();
    const uint32_t w = 320, h = 240;
    open(c.codec, c.fmt, w, h, 800, c.blockSize(w, h));
    bool h265 = c.codec == RK_CODEC_H265;
    // 65 frames take in three key frames (0, 30, 60) and show that the interval repeats.
    for (uint32_t n = 0; n < 65; ++n) {
        fill_noise();
        Pack pack = encode(n);
        ASSERT_FALSE(pack.bytes.empty()) << "frame " << n;
        EXPECT_EQ(pack.pts, frame(n).pts);
        bool idr = n % 30 == 0;
        EXPECT_EQ(pack.keyFrame, idr) << "frame " << n;
        std::vector<int> types = nal_types(pack.bytes.data(), pack.bytes.size(), h265);
        ASSERT_FALSE(types.empty());
        bool hasIdrSlice = false;
        // The result is true if at least one NAL unit has one of the codec's IDR types, so a key
        // frame split into several slices also counts.
        for (int t : types)
            for (int idrType : c.idrTypes)
                hasIdrSlice |= t == idrType;
        EXPECT_EQ(hasIdrSlice, idr) << "frame " << n;
        if (idr) {
            // Checks that each parameter set is present, not where it stands in the pack.
            for (size_t i = 0; i < c.parameterSets.size(); ++i) {
                auto it = std::find(types.begin(), types.end(), c.parameterSets[i]);
                ASSERT_NE(it, types.end()) << "parameter set " << c.parameterSets[i] << " at frame " << n;
            }
        }
        if (!h265 && idr) {
            // SPS: start code, NAL header, then profile_idc.
            const uint8_t* p = pack.bytes.data();
            size_t i = 0;
            // The search has no end bound; it relies on the assertion above having found type 7 in
            // this pack. With 00 00 00 01 67 at the start it stops at i = 1, and p[i + 4] is the
            // byte after the header.
            while (!(p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0x1f) == 7))
                ++i;
            EXPECT_EQ(p[i + 4], RK_H264_PROFILE_MAIN);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, VencCodecTest,
    ::testing::Values(CodecCase{RK_CODEC_H264,
                                RK_PIXFMT_YUYV422,
                                [](uint32_t w, uint32_t h) { return uint64_t{w} * h * 2; },
                                {7, 8},
                                {5}},
                      CodecCase{RK_CODEC_H265,
                                RK_PIXFMT_YUYV422,
                                [](uint32_t w, uint32_t h) { return uint64_t{w} * h * 2; },
                                {32, 33, 34},
                                {19, 20}},
                      CodecCase{RK_CODEC_H264,
                                RK_PIXFMT_YUV422P,
                                [](uint32_t w, uint32_t h) { return uint64_t{w} * h * 2; },
                                {7, 8},
                                {5}},
                      CodecCase{RK_CODEC_H264,
                                RK_PIXFMT_BGR888,
                                [](uint32_t w, uint32_t h) { return uint64_t{w} * h * 3; },
                                {7, 8},
                                {5}}));

// A bit rate set on another thread moves the pack sizes from the next frame on.
TEST_F(VencTest, BitrateChangeFromAnotherThreadTakesEffect) {
    for (uint32_t codec : {RK_CODEC_H264, RK_CODEC_H265}) {
        SCOPED_TRACE(codec);
        open(codec, RK_PIXFMT_YUYV422, 320, 240, 2000, 320 * 240 * 2);
        auto bytes_over = [&](uint32_t first, uint32_t count) {
            size_t total = 0;
            // The noise is redrawn for each frame, so that prediction from the previous picture
            // saves little.
            for (uint32_t n = first; n < first + count; ++n) {
                fill_noise();
                total += encode(n).bytes.size();
            }
            return total;
        };
        // The first 30 frames are left out of the measurement, so the start of the stream does not
        // distort it.
        bytes_over(0, 30);
        size_t high = bytes_over(30, 60);
        // The thread is joined before encoding goes on, so the new rate is set before frame 90 is
        // sent.
        std::thread([] {
            VencChnAttr attr{};
            // Starts from the current attributes because SetChnAttr rejects changes to other
            // fields, such as the picture width.
            ASSERT_EQ(RK_MPI_VENC_GetChnAttr(kChn, &attr), RK_SUCCESS);
            attr.rc.bitRate = 400;
            ASSERT_EQ(RK_MPI_VENC_SetChnAttr(kChn, &attr), RK_SUCCESS);
        }).join();
        VencChnAttr now{};
        ASSERT_EQ(RK_MPI_VENC_GetChnAttr(kChn, &now), RK_SUCCESS);
        EXPECT_EQ(now.rc.bitRate, 400u);
        // Again 30 frames go unmeasured, to let the encoder settle at the new rate.
        bytes_over(90, 30);
        size_t low = bytes_over(120, 60);
        // 2000 kbit/s over 60 frames at 30 fps is 500 kB; 400 kbit/s is 100 kB.
        EXPECT_GT(high, 350000u);
        // The limits leave room for rate control: at least 70% of the ideal 500000 bytes before,
        // at most 160% of the ideal 100000 after.
        EXPECT_LT(low, 160000u);
        // The ideal ratio is 5 to 1; more than 3 to 1 is required.
        EXPECT_LT(low * 3, high);
        ASSERT_EQ(RK_MPI_VENC_StopRecvFrame(kChn), RK_SUCCESS);
        ASSERT_EQ(RK_MPI_VENC_DestroyChn(kChn), RK_SUCCESS);
        // The next codec opens the same channel number and new memory. Resetting the members as
        // well keeps TearDown from releasing them a second time.
        RK_MPI_MB_ReleaseMB(mb_);
        mb_ = nullptr;
        RK_MPI_MB_DestroyPool(pool_);
        pool_ = MB_INVALID_POOLID;
    }
}

TEST_F(VencTest, CallsOnMissingChannelsFailWithCodes) {
    VencChnAttr attr = attributes(RK_CODEC_H264, RK_PIXFMT_YUYV422, 64, 64, 500);
    VencRecvParam recv{-1};
    VideoFrameInfo f{};
    VencPack pack{};
    VencStream stream{&pack, 1, 0};
    // The two nearest numbers outside the valid range: one below the first channel and one past
    // the last.
    for (int32_t chn : {-1, VENC_MAX_CHN_NUM}) {
        EXPECT_EQ(RK_MPI_VENC_CreateChn(chn, &attr), RK_ERR_INVALID_CHNID);
        EXPECT_EQ(RK_MPI_VENC_GetChnAttr(chn, &attr), RK_ERR_INVALID_CHNID);
    }
    // The number is valid but nothing was created there, so the slot is empty.
    EXPECT_EQ(RK_MPI_VENC_GetChnAttr(kChn, &attr), RK_ERR_UNEXIST);
    EXPECT_EQ(RK_MPI_VENC_SetChnAttr(kChn, &attr), RK_ERR_UNEXIST);
    EXPECT_EQ(RK_MPI_VENC_StartRecvFrame(kChn, &recv), RK_ERR_UNEXIST);
    EXPECT_EQ(RK_MPI_VENC_SendFrame(kChn, &f, -1), RK_ERR_UNEXIST);
    EXPECT_EQ(RK_MPI_VENC_GetStream(kChn, &stream, -1), RK_ERR_UNEXIST);
    EXPECT_EQ(RK_MPI_VENC_ReleaseStream(kChn, &stream), RK_ERR_UNEXIST);
    EXPECT_EQ(RK_MPI_VENC_StopRecvFrame(kChn), RK_ERR_UNEXIST);
    EXPECT_EQ(RK_MPI_VENC_DestroyChn(kChn), RK_ERR_UNEXIST);

    // TearDown calls Exit once more, which then finds nothing left to clear.
    RK_MPI_SYS_Exit();
    EXPECT_EQ(RK_MPI_VENC_CreateChn(kChn, &attr), RK_ERR_NOT_READY);
    EXPECT_EQ(RK_MPI_VENC_GetChnAttr(kChn, &attr), RK_ERR_NOT_READY);
}

TEST_F(VencTest, MisuseOfAChannelFailsWithCodes) {
    VencChnAttr bad = attributes(RK_CODEC_H264, RK_PIXFMT_YUYV422, 64, 64, 500);
    bad.rc.rcMode = RK_RC_H265_CBR;
    EXPECT_EQ(RK_MPI_VENC_CreateChn(kChn, &bad), RK_ERR_ILLEGAL_PARAM) << "mode of the other codec";
    EXPECT_EQ(RK_MPI_VENC_CreateChn(kChn, nullptr), RK_ERR_NULL_PTR);

    open(RK_CODEC_H264, RK_PIXFMT_YUYV422, 64, 64, 500, 64 * 64 * 2);
    VencChnAttr attr = attr_;
    EXPECT_EQ(RK_MPI_VENC_CreateChn(kChn, &attr), RK_ERR_EXIST);

    VencPack pack{};
    VencStream stream{&pack, 1, 0};
    EXPECT_EQ(RK_MPI_VENC_GetStream(kChn, &stream, -1), RK_ERR_BUF_EMPTY) << "nothing sent yet";

    VideoFrameInfo wrong = frame(0);
    wrong.width = 32;
    EXPECT_EQ(RK_MPI_VENC_SendFrame(kChn, &wrong, -1), RK_ERR_ILLEGAL_PARAM);
    // Starts again from a good frame, so that the missing block is the only thing wrong with it.
    wrong = frame(0);
    wrong.mbBlk = nullptr;
    EXPECT_EQ(RK_MPI_VENC_SendFrame(kChn, &wrong, -1), RK_ERR_NULL_PTR);

    // Both stream buffers held: the next frame is refused until one is released.
    VideoFrameInfo f = frame(0);
    ASSERT_EQ(RK_MPI_VENC_SendFrame(kChn, &f, -1), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_VENC_SendFrame(kChn, &f, -1), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_VENC_SendFrame(kChn, &f, -1), RK_ERR_BUF_FULL);
    ASSERT_EQ(RK_MPI_VENC_GetStream(kChn, &stream, -1), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_VENC_ReleaseStream(kChn, &stream), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_VENC_ReleaseStream(kChn, &stream), RK_ERR_ILLEGAL_PARAM) << "released twice";
    // One buffer is free again while the second pack is still waiting, so exactly one more frame
    // fits.
    EXPECT_EQ(RK_MPI_VENC_SendFrame(kChn, &f, -1), RK_SUCCESS);

    attr.venc.picWidth = 128;
    EXPECT_EQ(RK_MPI_VENC_SetChnAttr(kChn, &attr), RK_ERR_NOT_PERM) << "only the bit rate may change";

    ASSERT_EQ(RK_MPI_VENC_StopRecvFrame(kChn), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_VENC_SendFrame(kChn, &f, -1), RK_ERR_NOT_PERM) << "not receiving";
}

TEST_F(VencTest, FrameBlockSmallerThanTheFrameIsRefused) {
    // The block holds 64 * 64 = 4096 bytes, but a YUYV picture of this size needs 8192.
    open(RK_CODEC_H264, RK_PIXFMT_YUYV422, 64, 64, 500, 64 * 64);
    VideoFrameInfo f = frame(0);
    EXPECT_EQ(RK_MPI_VENC_SendFrame(kChn, &f, -1), RK_ERR_ILLEGAL_PARAM);
}

}  // namespace
