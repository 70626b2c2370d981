#include "fclink/CrsfParser.h"

namespace {

bool is_address(uint8_t b) {
    switch (b) {
        case CRSF_SYNC_BYTE:
        case CRSF_ADDRESS_BROADCAST:
        case CRSF_ADDRESS_RADIO_TRANSMITTER:
        case CRSF_ADDRESS_CRSF_RECEIVER:
        case CRSF_ADDRESS_CRSF_TRANSMITTER:
            return true;
        default:
            return false;
    }
}

}  // namespace

void CrsfParser::parse(const uint8_t* data, size_t length) {
    buffer_.feed(data, length, [this](const uint8_t* bytes, size_t have) { return scan(bytes, have); });
}

size_t CrsfParser::scan(const uint8_t* bytes, size_t have) {
    size_t pos = 0;
    while (pos < have) {
        const uint8_t* p = bytes + pos;
        size_t available = have - pos;
        if (!is_address(p[0])) {
            ++pos;
            ++stats_.skippedBytes;
            continue;
        }
        if (available < 2)
            break;
        size_t size = p[1];  // type + payload + crc
        if (size < 2 || size > CRSF_MAX_FRAME_SIZE - 2) {
            ++pos;
            ++stats_.skippedBytes;
            continue;
        }
        if (available < size + 2)
            break;
        if (crsf_crc8(p + 2, size - 1) != p[size + 1]) {
            ++stats_.badCrc;
            ++stats_.skippedBytes;
            ++pos;
            continue;
        }
        ++stats_.frames;
        if (onReady_)
            onReady_(reinterpret_cast<const crsf_header_s*>(p));
        pos += size + 2;
    }
    return pos;
}
