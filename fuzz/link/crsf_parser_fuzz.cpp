// Any byte stream through the CRSF parser and the telemetry converter.
#include <cstdlib>

#include "fclink/CrsfParser.h"
#include "fclink/CrsfToMavlink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CrsfParser parser;
    CrsfToMavlink conv{};
    conv.systemId = 1;
    conv.componentId = 191;
    parser.setOnReadyCallback([&](const crsf_header_s* frame) {
        // The abort is what reports a frame size outside 2 to CRSF_MAX_FRAME_SIZE - 2 to the
        // fuzzer.
        if (frame->frame_size < 2 || frame->frame_size > CRSF_MAX_FRAME_SIZE - 2)
            std::abort();
        mavlink_message_t msg;
        // process must come first: msg starts uninitialised, and its length is read only after a
        // true result.
        if (conv.process(frame, msg) && mavlink_frame_length(&msg) > MAVLINK_MAX_PACKET_LEN)
            std::abort();
    });
    parser.parse(data, size);
    return 0;
}
