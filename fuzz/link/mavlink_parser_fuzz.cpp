// Any byte stream: the parser must not crash, and every frame it yields must come out of
// mavlink_msg_to_send_buffer as a frame that parses again to the same bytes. Alone, a frame of
// an unknown id may be held back instead: the parser waits for the bytes that tell whether a
// good frame starts inside it.
#include <cstdlib>
#include <cstring>

#include "fclink/MavlinkParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MavlinkParser parser(0);
    parser.setOnReadyCallback([](const mavlink_message_t& msg) {
        uint8_t frame[MAVLINK_MAX_PACKET_LEN];
        uint16_t n = mavlink_msg_to_send_buffer(frame, &msg);
        if (n > sizeof frame)
            std::abort();
        int again = 0;
        MavlinkParser check(1);
        check.setOnReadyCallback([&](const mavlink_message_t& m) {
            uint8_t out[MAVLINK_MAX_PACKET_LEN];
            if (mavlink_msg_to_send_buffer(out, &m) != n || std::memcmp(out, frame, n) != 0)
                std::abort();
            ++again;
        });
        check.parse(frame, n);
        bool known = mavlink_get_msg_entry(msg.msgid) != nullptr;
        if (again > 1 || (known && again != 1))
            std::abort();
    });
    // Feed in two uneven chunks so that chunk boundaries are exercised too.
    size_t half = size / 3;
    parser.parse(data, half);
    parser.parse(data + half, size - half);
    return 0;
}
