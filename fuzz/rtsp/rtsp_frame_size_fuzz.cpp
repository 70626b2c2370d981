// Fuzzes the frame-size check on a buffer of exactly the input's size (no terminating NUL).
#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "fuzz_quiet.h"
#include "rtsp_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    std::vector<uint8_t> buf(data, data + size);  // its own heap block, so ASan sees any overread
    int n = rtsp_msg_frame_size(buf.data(), (int)buf.size());
    if (n > (int)size || n > RTSP_MSG_MAX_FRAME)
        __builtin_trap();
    return 0;
}
