// Fuzzes the URI and start-line parsers.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "fuzz_quiet.h"
#include "rtsp_msg.h"

// Checks that the URI parser consumes no more than its text and keeps its fields within bounds,
// then runs the start-line parser.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024)
        return 0;
    std::string text((const char*)data, size);  // NUL-terminated by c_str()
    rtsp_msg_uri_s uri;
    int n = rtsp_msg_parse_uri(text.c_str(), &uri);
    // Measured with strlen, not size, because an embedded NUL ends the text early.
    if (n > (int)strlen(text.c_str()))
        __builtin_trap();
    if (n > 0 && (strlen(uri.ipaddr) > 31 || strlen(uri.abspath) > 63))
        __builtin_trap();
    rtsp_msg_s msg;
    rtsp_msg_init(&msg);
    rtsp_msg_parse_startline(&msg, text.c_str());
    rtsp_msg_free(&msg);
    return 0;
}
