// Camera frames are outside input: the MJPEG decode must stay inside the frame block whatever the
// bytes claim. The block is allocated exactly, so that AddressSanitizer sees any overrun.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FrameConverter.h"
#include "vornapp/Logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (vornapp::Logger::init_cleanup("fuzz-capture", "", 0, 5, 0, 0), true);
    (void)quiet;
    if (size < 2)
        return 0;
    // The first byte picks the capture size, so that matching and odd sizes are both tried.
    static const int sizes[][2] = {{16, 16}, {17, 15}, {32, 8}, {64, 48}, {8, 8}};
    const auto& wh = sizes[data[0] % 5];
    std::vector<uint8_t> block(static_cast<size_t>(wh[0]) * wh[1] * 2);
    MjpegDecoder decoder(wh[0], wh[1], 1 + data[1] % 4, block.size());
    decoder.decode_mjpeg_frame(data + 2, size - 2, block.data());
    return 0;
}
