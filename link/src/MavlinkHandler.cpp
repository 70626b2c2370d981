// MavlinkHandler: every MAVLink message from the UDP peers and the RC listener is consumed,
// answered or passed on to the flight controller here, one at a time under handlerMutex.
#include <cstring>

#include "BrantelClient.h"
#include "fclink/CrsfSettings.h"
#include "fclink/mavlink_channels_to_crsf_channels.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using vornapp::Globals;
using vornapp::Logger;

namespace {

// Logs and restarts the count only when emit() returns false, so there is no such line for each
// message.
void report(TimedCounter& counter) {
    if (!counter.emit()) {
        Logger::log(1, "Timed counter '%s': %d", counter.id().c_str(), counter.count());
        counter.reset();
    }
}

}  // namespace

// handlerMutex is held through the whole switch, including sends. Nothing called from here may
// take it again, which rules out SendBindRequest(). The other senders take sendMutex inside it, so
// code holding sendMutex must not wait for handlerMutex.
void BrantelClient::MavlinkHandler(const mavlink_message_t& msg) {
    if (!Globals::m_threads_started)
        return;
    Logger::log(1, "MavlinkHandler msg id: %d", int(msg.msgid));
    std::lock_guard<std::mutex> lock(handlerMutex);
    // The CRSF address is read from the parameters at the first message and then kept, so a later
    // change of mode has no effect on this client.
    if (!handlerReady) {
        crsfAddress = CrsfSettings::modeToCrsfAddr(Globals::m_parameters->crsfMode());
        handlerCounter = std::make_unique<TimedCounter>("MavlinkHandler", 1000);
        handlerReady = true;
    }
    report(*handlerCounter);

    auto forward = [&] {
        fcCounter.emitTx();
        if (auto port = mavlinkPort())
            SendToFC(*port, msg);
    };

    switch (msg.msgid) {
        case MAVLINK_MSG_ID_RC_CHANNELS_OVERRIDE: {
            mavlink_rc_channels_override_t rc;
            mavlink_msg_rc_channels_override_decode(&msg, &rc);
            // The override goes out on both lines: unchanged over MAVLink, and as a converted
            // frame in the CRSF sender's queue. The CRSF part is skipped when no such port exists.
            mavlink_channels_to_crsf_channels(rc, crsfChannels, crsfAddress);
            powerSimSwitch(rc);
            if (!rcCounter)
                rcCounter = std::make_unique<TimedCounter>("RC_CHANNELS_OVERRIDE", 1000);
            report(*rcCounter);
            forward();
            if (auto crsf = crsfPort())
                crsf->push(crsfChannels);
            break;
        }
        case MAVLINK_MSG_ID_PARAM_REQUEST_LIST: {
            mavlink_param_request_list_t req;
            mavlink_msg_param_request_list_decode(&msg, &req);
            // Only the component is compared: a request for 191 is answered here, one for
            // component 1 goes to the flight controller.
            if (req.target_component != componentId) {
                forward();
                break;
            }
            SendParamValue(0);
            SendStatusTexts();
            Logger::log(1, "Response param list");
            break;
        }
        case MAVLINK_MSG_ID_PARAM_REQUEST_READ: {
            mavlink_param_request_read_t req;
            mavlink_msg_param_request_read_decode(&msg, &req);
            if (req.target_component != componentId) {
                forward();
                break;
            }
            SendParamValue(uint16_t(req.param_index));
            break;
        }
        case MAVLINK_MSG_ID_BRANTEL_GS_HP:
            Logger::log(1, "HP from GS recv");
            break;
        case MAVLINK_MSG_ID_BRANTEL_VORN_AUTH_RESPONSE: {
            mavlink_brantel_vorn_auth_response_t r;
            mavlink_msg_brantel_vorn_auth_response_decode(&msg, &r);
            Logger::log(1, "BRANTEL_VORN_AUTH_RESPONSE: ");
            Logger::log(1, "\tresp_type: %d", int(r.resp_type));
            // Type 2 asks for the login again and leaves the state alone; other types complete it.
            if (r.resp_type == 2)
                SendAuth();
            else
                setState(CONNECTED);
            break;
        }
        case MAVLINK_MSG_ID_BRANTEL_HEARTBEAT: {
            // MAVLink 2 cuts trailing zero bytes from a payload. Clearing first gives them back:
            // with a 6-byte payload, bytes 6 to 8 become 0 instead of keeping the previous
            // heartbeat's values. SendBindRequest() later copies the first 8 bytes.
            std::memset(lastServerHeartbeat, 0, sizeof lastServerHeartbeat);
            std::memcpy(lastServerHeartbeat, msg.payload, msg.len < 9 ? msg.len : 9);
            mavlink_brantel_heartbeat_t hb;
            mavlink_msg_brantel_heartbeat_decode(&msg, &hb);
            Logger::log(1, "BRANTEL_HEARTBEAT: ");
            // Logs the low 32 bits as a signed number, so a time of 1700000000000 appears as
            // -807049216.
            Logger::log(1, "\ttime: %d", int(int32_t(uint32_t(hb.time))));
            break;
        }
        default:  // PARAM_SET and everything else
            forward();
            break;
    }
}
