// The flight controller's side of Start: the serial links, their parsers, and the fan-out of
// everything the flight controller sends to the three UDP peers.
#include "BrantelClient.h"
#include "Sleep.h"
#include "vornapp/CrsfParser.h"
#include "vornapp/CrsfSettings.h"
#include "vornapp/CrsfToMavlink.h"
#include "vornapp/Globals.h"
#include "vornapp/Logger.h"
#include "vornapp/MavlinkParser.h"

using vornapp::Globals;
using vornapp::Logger;

namespace {

// RC_CHANNELS as the override record the power-SIM switch reads.
mavlink_rc_channels_override_t as_override(const mavlink_rc_channels_t& rc) {
    mavlink_rc_channels_override_t o{};
    o.chan1_raw = rc.chan1_raw;
    o.chan2_raw = rc.chan2_raw;
    o.chan3_raw = rc.chan3_raw;
    o.chan4_raw = rc.chan4_raw;
    o.chan5_raw = rc.chan5_raw;
    o.chan6_raw = rc.chan6_raw;
    o.chan7_raw = rc.chan7_raw;
    o.chan8_raw = rc.chan8_raw;
    o.chan9_raw = rc.chan9_raw;
    o.chan10_raw = rc.chan10_raw;
    o.chan11_raw = rc.chan11_raw;
    o.chan12_raw = rc.chan12_raw;
    o.chan13_raw = rc.chan13_raw;
    o.chan14_raw = rc.chan14_raw;
    o.chan15_raw = rc.chan15_raw;
    o.chan16_raw = rc.chan16_raw;
    o.chan17_raw = rc.chan17_raw;
    o.chan18_raw = rc.chan18_raw;
    return o;
}

}  // namespace

void BrantelClient::runSerialLinks() {
    // These live until the links' threads have ended (joined below).
    std::mutex fanoutMutex;
    uint8_t fanoutBuffer[MAVLINK_MAX_PACKET_LEN];
    MavlinkParser fcParser(3);
    CrsfParser crsfParser;
    CrsfToMavlink crsfConverter{};
    crsfConverter.systemId = 1;
    crsfConverter.componentId = 191;
    std::vector<std::weak_ptr<Socket>> fcSockets;
    for (const char* name : {"mavlink_remote", "mavlink_proxy", "mavlink_local"})
        fcSockets.push_back(socket(name));

    // Frames go out exactly as the flight controller sent them, checksum included, so that
    // every peer can verify them (also frames that were not truncated, or of unknown ids).
    auto fanOut = [&](const mavlink_message_t& msg) {
        uint16_t n = mavlink_msg_to_send_buffer(fanoutBuffer, &msg);
        for (auto& weak : fcSockets) {
            if (auto sock = weak.lock()) {
                networkCounter.emitTx();
                sock->send(fanoutBuffer, n);
            }
        }
    };
    fcParser.setOnReadyCallback([&](const mavlink_message_t& msg) {
        Logger::log(1, "MavlinkUart setOnReadyCallback: %d", int(msg.msgid));
        std::lock_guard<std::mutex> lock(fanoutMutex);
        fanOut(msg);
    });

    auto mav = std::make_shared<MavlinkUart>(Globals::m_parameters->mavSerialPath(),
                                             int(Globals::m_parameters->mavBaud()));
    mav->setOnRead([&](const uint8_t* data, int n) {
        fcCounter.emitRx();
        fcParser.parse(data, size_t(n));
    });
    std::shared_ptr<CRSFUart> crsf;
    const std::string crsfPath = Globals::m_parameters->crsfSerialPath();
    if (!crsfPath.empty()) {
        crsfParser.setOnReadyCallback([&](const crsf_header_s* frame) {
            Logger::log(1, "CRSFUart setOnReadyCallback: %d", int(frame->type));
            mavlink_message_t msg{};
            if (!crsfConverter.process(frame, msg))
                return;
            std::lock_guard<std::mutex> lock(fanoutMutex);
            // Only RC channel data may drive the power-SIM switch, not converted telemetry.
            if (msg.msgid == MAVLINK_MSG_ID_RC_CHANNELS) {
                mavlink_rc_channels_t rc;
                mavlink_msg_rc_channels_decode(&msg, &rc);
                powerSimSwitch(as_override(rc));
            }
            fanOut(msg);
        });
        uint8_t origin = CrsfSettings::modeToCrsfAddr(Globals::m_parameters->crsfMode());
        crsf = std::make_shared<CRSFUart>(crsfPath, int(Globals::m_parameters->crsfBaud()), origin);
        crsf->setOnRead([&](const uint8_t* data, int n) {
            fcCounter.emitRx();
            crsfParser.parse(data, size_t(n));
        });
    }
    {
        std::lock_guard<std::mutex> lock(linksMutex);
        mavlinkUart = mav;
        crsfUart = crsf;
    }
    mav->try_start();
    if (crsf)
        crsf->try_start();

    while (Globals::m_threads_started)
        sleep_ms(10);
    // The callbacks above use this frame's objects: the links' threads end before they go.
    mav->join();
    if (crsf)
        crsf->join();
}
