#include "fclink/make_crsf_heartbeat.h"

void make_crsf_heartbeat(crsf_heartbeat_t_frame_s& frame, uint8_t origin) {
    frame.header.device_addr = CRSF_SYNC_BYTE;
    frame.header.frame_size = sizeof(frame) - 2;
    frame.header.type = CRSF_FRAMETYPE_HEARTBEAT;
    frame.origin[0] = 0;
    frame.origin[1] = origin;
    crsf_finalize(reinterpret_cast<uint8_t*>(&frame));
}
