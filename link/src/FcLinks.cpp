// The flight controller's side of Start: the serial links, their parsers, and the fan-out of
// everything the flight controller sends to the three UDP peers.
#include "BrantelClient.h"
#include "FcFanout.h"
#include "core/Sleep.h"
#include "fclink/CrsfParser.h"
#include "fclink/CrsfSettings.h"
#include "fclink/CrsfToMavlink.h"
#include "fclink/MavlinkParser.h"
#include "fclink/RcChannels.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using vornapp::Globals;
using vornapp::Logger;

namespace {

// RC_CHANNELS as the override record the power-SIM switch reads.
mavlink_rc_channels_override_t as_override(const mavlink_rc_channels_t& rc) {
    mavlink_rc_channels_override_t o{};
    vornapp::set_rc_channel_values(o, vornapp::rc_channel_values(rc));
    return o;
}

}  // namespace

void BrantelClient::runSerialLinks() {
    // These live until the links' threads have ended (joined below).
    MavlinkParser fcParser(3);
    CrsfParser crsfParser;
    CrsfToMavlink crsfConverter{};
    crsfConverter.systemId = 1;
    crsfConverter.componentId = 191;
    std::vector<std::weak_ptr<Socket>> fcSockets;
    for (const char* name : {"mavlink_remote", "mavlink_proxy", "mavlink_local"})
        fcSockets.push_back(socket(name));
    // Frames go out exactly as the flight controller sent them, checksum included, so that
    // every peer can verify them (also frames that were not truncated, or of unknown ids). The
    // frames of one chunk read go to each peer in one batch.
    FcFanout fanout(std::move(fcSockets), networkCounter);
    FcFanout::Batch mavBatch, crsfBatch;

    fcParser.setOnReadyCallback([&](const mavlink_message_t& msg) {
        Logger::log(1, "MavlinkUart setOnReadyCallback: %d", int(msg.msgid));
        fanout.add(mavBatch, msg);
    });

    auto mav = std::make_shared<MavlinkUart>(Globals::m_parameters->mavSerialPath(),
                                             int(Globals::m_parameters->mavBaud()));
    mav->setOnRead([&](const uint8_t* data, int n) {
        fcCounter.emitRx();
        fcParser.parse(data, size_t(n));
        fanout.send(mavBatch);
    });
    std::shared_ptr<CRSFUart> crsf;
    const std::string crsfPath = Globals::m_parameters->crsfSerialPath();
    if (!crsfPath.empty()) {
        crsfParser.setOnReadyCallback([&](const crsf_header_s* frame) {
            Logger::log(1, "CRSFUart setOnReadyCallback: %d", int(frame->type));
            mavlink_message_t msg{};
            if (!crsfConverter.process(frame, msg))
                return;
            // Only RC channel data may drive the power-SIM switch, not converted telemetry.
            if (msg.msgid == MAVLINK_MSG_ID_RC_CHANNELS) {
                mavlink_rc_channels_t rc;
                mavlink_msg_rc_channels_decode(&msg, &rc);
                powerSimSwitch(as_override(rc));
            }
            fanout.add(crsfBatch, msg);
        });
        uint8_t origin = CrsfSettings::modeToCrsfAddr(Globals::m_parameters->crsfMode());
        crsf = std::make_shared<CRSFUart>(crsfPath, int(Globals::m_parameters->crsfBaud()), origin);
        crsf->setOnRead([&](const uint8_t* data, int n) {
            fcCounter.emitRx();
            crsfParser.parse(data, size_t(n));
            fanout.send(crsfBatch);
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
        vornapp::sleep_ms(10);
    // The callbacks above use this frame's objects: the links' threads end before they go.
    mav->join();
    if (crsf)
        crsf->join();
}
