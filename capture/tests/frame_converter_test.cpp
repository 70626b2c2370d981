// Frames into the frame block: the MJPEG decode stays inside the block, keeps the block for
// JPEGs it cannot place, and converts other subsamplings to the block's 4:2:2 layout.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <vector>

#include "FrameConverter.h"

namespace {

// Fills the block as well as the guard behind it, so it shows both writes past the end and, where
// nothing may be written, any write at all.
constexpr uint8_t kGuard = 0xab;
constexpr size_t kGuardBytes = 256;

// A JPEG of a horizontal luma ramp over a flat orange, in the given subsampling.
std::vector<uint8_t> make_jpeg(int w, int h, int subsamp) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // Red and green rise together over a fixed blue: from x = 0 to 63 luma goes from about
            // 94 to 150, U stays at or below about 86 and V at or above about 168. The chroma
            // limits tested below leave room for JPEG losses.
            p[0] = static_cast<uint8_t>(150 + x % 64);
            p[1] = static_cast<uint8_t>(80 + x % 64);
            p[2] = 20;
        }
    tjhandle tj = tjInitCompress();
    // With a null pointer and size 0 the library allocates the output itself, so it is copied into
    // the vector and then released with tjFree.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function returns a vector. The pitch 0 means tightly packed rows.
    EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, subsamp, 90, 0), 0);
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

// The first size bytes are the frame block proper and the 256 after them are the guard. The
// decoder is told only size, so a write into the guard is an overrun.
struct Block {
    explicit Block(size_t size) : size(size), bytes(size + kGuardBytes, kGuard) {}
    bool guard_intact() const {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kGuard)
                return false;
        return true;
    }
    size_t size;
    std::vector<uint8_t> bytes;
};

TEST(MjpegDecoder, FourTwoTwoIsDecodedStraightIntoTheBlock) {
    const int w = 64, h = 48;
    std::vector<uint8_t> jpeg = make_jpeg(w, h, TJSAMP_422);
    // Two bytes a pixel: 64 x 48 = 3072 of luma and two chroma planes of 32 x 48 = 1536 each, 6144
    // in all.
    Block block(w * h * 2);
    MjpegDecoder decoder(w, h, 1, block.size);
    ASSERT_TRUE(decoder.ready());
    ASSERT_TRUE(decoder.decode_mjpeg_frame(jpeg.data(), jpeg.size(), block.bytes.data()));
    EXPECT_TRUE(block.guard_intact());

    std::vector<uint8_t> ref(w * h * 2);
    tjhandle tj = tjInitDecompress();
    // The reference is decoded with unpadded rows and the fast DCT. The comparison is byte for
    // byte, so a decoder using another DCT could fail by rounding alone.
    ASSERT_EQ(tjDecompressToYUV2(tj, jpeg.data(), jpeg.size(), ref.data(), w, 1, h, TJFLAG_FASTDCT), 0);
    tjDestroy(tj);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), block.bytes.begin()));
}

// Every other subsampling fills the whole 4:2:2 layout: luma as decoded, both chroma planes of
// full height with the picture's flat colour.
TEST(MjpegDecoder, OtherSubsamplingsAreConvertedToTheBlockLayout) {
    const int w = 64, h = 48;
    // The block wants two chroma planes of 32 x 48. These JPEGs hold 32 x 24 (4:2:0), 64 x 48
    // (4:4:4), 64 x 24 (4:4:0) or none (grey), so rows, columns or whole planes have to be made up
    // or reduced.
    for (int subsamp : {TJSAMP_420, TJSAMP_444, TJSAMP_440, TJSAMP_GRAY}) {
        SCOPED_TRACE(subsamp);
        std::vector<uint8_t> jpeg = make_jpeg(w, h, subsamp);
        Block block(w * h * 2);
        // The guard value is 171, which would pass the check for V above 150. Cleared to 0, a V
        // byte that the decoder leaves out fails; the guard behind the block keeps its value.
        std::fill(block.bytes.begin(), block.bytes.begin() + static_cast<long>(block.size), 0);
        MjpegDecoder decoder(w, h, 1, block.size);
        ASSERT_TRUE(decoder.decode_mjpeg_frame(jpeg.data(), jpeg.size(), block.bytes.data()));
        EXPECT_TRUE(block.guard_intact());
        // U starts at 3072 and V at 4608, right behind each other without row padding.
        const uint8_t* u = block.bytes.data() + w * h;
        const uint8_t* v = u + (w / 2) * h;
        // Orange has U below and V above the neutral 128; grey is neutral.
        for (int i = 0; i < (w / 2) * h; ++i) {
            if (subsamp == TJSAMP_GRAY) {
                ASSERT_EQ(u[i], 128);
                ASSERT_EQ(v[i], 128);
            } else {
                ASSERT_LT(u[i], 110) << "U at " << i;
                ASSERT_GT(v[i], 150) << "V at " << i;
            }
        }
        // The luma ramp is there across each row.
        EXPECT_LT(block.bytes[0], block.bytes[60]);
    }
}

TEST(MjpegDecoder, JpegsThatDoNotFitLeaveTheBlockAlone) {
    struct Case {
        const char* what;
        int jpegW, jpegH, subsamp;
        int capW, capH;
    } cases[] = {
        {"larger than the capture size", 128, 96, TJSAMP_422, 64, 48},
        {"smaller than the capture size", 32, 24, TJSAMP_422, 64, 48},
        {"odd width: its chroma rows round up past the block", 65, 48, TJSAMP_422, 65, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> jpeg = make_jpeg(c.jpegW, c.jpegH, c.subsamp);
        // For the odd width the block is 65 x 48 x 2 = 6240 bytes, but chroma rows of 33 make 3120
        // + 2 x 33 x 48 = 6288. The 48 bytes too many would land in the guard and be seen.
        Block block(static_cast<size_t>(c.capW) * c.capH * 2);
        MjpegDecoder decoder(c.capW, c.capH, 1, block.size);
        EXPECT_FALSE(decoder.decode_mjpeg_frame(jpeg.data(), jpeg.size(), block.bytes.data()));
        // Covers the block as well as the guard: a JPEG has to be refused before its first byte is
        // written, so that the earlier picture survives.
        EXPECT_TRUE(
            std::all_of(block.bytes.begin(), block.bytes.end(), [](uint8_t b) { return b == kGuard; }));
    }
}

TEST(MjpegDecoder, GarbageIsRefused) {
    std::vector<uint8_t> junk(500);
    for (auto& b : junk)
        b = static_cast<uint8_t>(std::rand());
    // The JPEG start marker gets the data past a check of the first two bytes, so the refusal has
    // to come from parsing what follows.
    junk[0] = 0xff;
    junk[1] = 0xd8;
    Block block(64 * 48 * 2);
    MjpegDecoder decoder(64, 48, 1, block.size);
    EXPECT_FALSE(decoder.decode_mjpeg_frame(junk.data(), junk.size(), block.bytes.data()));
    // Cut to 3 bytes, the data ends right after the start marker, before any complete header.
    EXPECT_FALSE(decoder.decode_mjpeg_frame(junk.data(), 3, block.bytes.data()));
    EXPECT_TRUE(block.guard_intact());
}

TEST(CopyYuyvFrame, CopiesTheFrameBytes) {
    std::vector<uint8_t> frame = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> block(16, 0);
    // The block is twice the frame's size, so byte 8 still being 0 shows that the copy stops at
    // the given length.
    copy_yuyv_frame(frame.data(), frame.size(), block.data());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), block.begin()));
    EXPECT_EQ(block[8], 0);
}

}  // namespace
