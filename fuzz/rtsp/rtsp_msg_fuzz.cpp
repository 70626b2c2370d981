// Fuzzes the RTSP message parser on a NUL-terminated buffer, as the server holds it, and builds
// every parsed message back.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "fuzz_quiet.h"
#include "rtsp_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    std::vector<char> buf(data, data + size);
    buf.push_back(0);
    rtsp_msg_s msg;
    int used = rtsp_msg_parse_from_array(&msg, buf.data(), (int)size);
    if (used > (int)size)
        __builtin_trap();
    if (used > 0) {
        char out[2048];
        int n = rtsp_msg_build_to_array(&msg, out, sizeof(out));
        if (n > (int)sizeof(out))
            __builtin_trap();
    }
    rtsp_msg_free(&msg);
    return 0;
}
