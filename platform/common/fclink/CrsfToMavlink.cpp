#include "fclink/CrsfToMavlink.h"

#include <chrono>
#include <cstddef>

#include "fclink/RcChannels.h"

namespace {

int32_t be32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}
uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t boot_ms() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint8_t percent_to_254(uint8_t percent) {
    return uint8_t(percent >= 100 ? 254 : percent * 254 / 100);
}

}  // namespace

bool CrsfToMavlink::process(const crsf_header_s* frame, mavlink_message_t& msg) {
    const uint8_t* p = crsf_payload(frame);
    size_t size = frame->frame_size >= 2 ? frame->frame_size - 2u : 0u;
    switch (frame->type) {
        case CRSF_FRAMETYPE_ATTITUDE: {
            if (size < 6)
                return false;
            mavlink_attitude_t a{};
            a.time_boot_ms = boot_ms();
            a.pitch = int16_t(be16(p)) / 10000.0f;
            a.roll = int16_t(be16(p + 2)) / 10000.0f;
            a.yaw = int16_t(be16(p + 4)) / 10000.0f;
            mavlink_msg_attitude_encode(systemId, componentId, sequence++, &msg, &a);
            return true;
        }
        case CRSF_FRAMETYPE_GPS: {
            if (size < 15)
                return false;
            mavlink_gps_raw_int_t g{};
            g.time_usec = uint64_t(boot_ms()) * 1000;
            g.lat = be32(p);
            g.lon = be32(p + 4);
            g.vel = uint16_t(uint32_t(be16(p + 8)) * 100 / 36);  // 0.1 km/h -> cm/s
            g.cog = be16(p + 10);                                // centidegrees
            g.alt = (int32_t(be16(p + 12)) - 1000) * 1000;       // m + 1000 -> mm
            g.satellites_visible = p[14];
            g.fix_type = g.satellites_visible >= 4 ? 3 : 1;
            g.eph = UINT16_MAX;
            g.epv = UINT16_MAX;
            mavlink_msg_gps_raw_int_encode(systemId, componentId, sequence++, &msg, &g);
            return true;
        }
        case CRSF_FRAMETYPE_BATTERY_SENSOR: {
            if (size < 8)
                return false;
            mavlink_sys_status_t s{};
            s.voltage_battery = uint16_t(be16(p) * 100);    // 0.1 V -> mV
            s.current_battery = int16_t(be16(p + 2) * 10);  // 0.1 A -> 10 mA
            s.battery_remaining = int8_t(p[7] > 100 ? 100 : p[7]);
            mavlink_msg_sys_status_encode(systemId, componentId, sequence++, &msg, &s);
            return true;
        }
        case CRSF_FRAMETYPE_LINK_STATISTICS: {
            if (size < 10)
                return false;
            mavlink_radio_status_t r{};
            r.rssi = percent_to_254(p[2]);     // uplink link quality
            r.remrssi = percent_to_254(p[8]);  // downlink link quality
            r.txbuf = 100;
            mavlink_msg_radio_status_encode(systemId, componentId, sequence++, &msg, &r);
            return true;
        }
        case CRSF_FRAMETYPE_RC_CHANNELS_PACKED: {
            if (size < 22)
                return false;
            uint16_t ticks[CRSF_NUM_CHANNELS];
            crsf_unpack_channels(p, ticks);
            vornapp::RcChannelValues us;
            for (size_t i = 0; i < CRSF_NUM_CHANNELS; ++i)
                us[i] = crsf_ticks_to_us(ticks[i]);
            us[16] = us[17] = UINT16_MAX;  // not carried
            mavlink_rc_channels_t rc{};
            rc.time_boot_ms = boot_ms();
            rc.chancount = CRSF_NUM_CHANNELS;
            rc.rssi = UINT8_MAX;
            vornapp::set_rc_channel_values(rc, us);
            mavlink_msg_rc_channels_encode(systemId, componentId, sequence++, &msg, &rc);
            return true;
        }
        default:
            return false;
    }
}
