// The messages the unit originates towards the link server, all from system 1, component 191
// as MAVLink 2, sharing one sequence counter. sendMutex makes one build-and-send at a time.
#include <chrono>
#include <cstring>

#include "BrantelClient.h"
#include "modem/ModemCtlFile.h"
#include "vornapp/Logger.h"

// The frame buffer must hold MAVLINK_MAX_PACKET_LEN bytes. Callers passing the shared sendMsg and
// sendFrame must hold sendMutex until this returns.
int BrantelClient::SendToServer(mavlink_message_t& msg, uint8_t* frame) {
    uint16_t n = mavlink_msg_to_send_buffer(frame, &msg);
    std::shared_ptr<Socket> sock = socket("mavlink_remote");
    if (!sock)
        return -1;
    networkCounter.emitTx();
    return int(sock->send(frame, n));
}

// The macro returns from the function that uses it, so nothing after it runs, and the lock lasts
// until the send has finished. Each use takes a sequence number, even if the send fails; after 255
// comes 0.
#define SEND_MESSAGE(name, record)                                                        \
    do {                                                                                  \
        std::lock_guard<std::mutex> lock(sendMutex);                                      \
        mavlink_msg_##name##_encode(systemId, componentId, sendSeq++, &sendMsg, &record); \
        return SendToServer(sendMsg, sendFrame);                                          \
    } while (0)

int BrantelClient::SendAuth() {
    vornapp::Logger::log(1, "SendAuth msg...");
    mavlink_brantel_vorn_auth_t auth{};
    auth.imei = imei;
    auth.version = version;
    SEND_MESSAGE(brantel_vorn_auth, auth);
}

int BrantelClient::SendBrantelHeartbeat() {
    using namespace std::chrono;
    mavlink_brantel_heartbeat_t hb{};
    hb.time = uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    hb.type = 2;
    SEND_MESSAGE(brantel_heartbeat, hb);
}

int BrantelClient::SendBindRequest() {
    mavlink_brantel_vorn_bind_t bind{};
    {
        // The inner scope drops the lock before sending, so the handler does not wait for the
        // network. Until a server heartbeat has arrived the copied time is 0.
        std::lock_guard<std::mutex> lock(handlerMutex);  // a consistent copy of the last heartbeat
        std::memcpy(&bind.time, lastServerHeartbeat, sizeof bind.time);
    }
    SEND_MESSAGE(brantel_vorn_bind, bind);
}

int BrantelClient::SendHeartbeat() {
    mavlink_heartbeat_t hb{};
    hb.type = 18;  // MAV_TYPE_ONBOARD_CONTROLLER
    hb.mavlink_version = 3;
    SEND_MESSAGE(heartbeat, hb);
}

int BrantelClient::SendParamValue(uint16_t index) {
    mavlink_param_value_t pv{};
    // strncpy fills the rest of the 16-byte id with zeros: "VORN_DOMAIN" is 11 characters and 5
    // zeros.
    std::strncpy(pv.param_id, index == 1 ? "VORN_DOMAIN" : "VORN_CAM_TYPE", sizeof pv.param_id);
    pv.param_index = index;
    pv.param_type = 1;  // MAV_PARAM_TYPE_UINT8
    SEND_MESSAGE(param_value, pv);
}

int BrantelClient::SendStatusText(const std::string& text) {
    static const char kPrefix[] = "BRAN-TEL VORN: ";
    mavlink_statustext_t st{};
    const std::string full = kPrefix + text;
    // The field holds 50 characters and the prefix takes 15, leaving 35 for the text. An exact fit
    // goes out without a terminating zero; a longer text is refused, not cut.
    if (full.size() > sizeof st.text)
        return -1;
    st.severity = 6;  // MAV_SEVERITY_INFO
    std::memcpy(st.text, full.data(), full.size());
    SEND_MESSAGE(statustext, st);
}

int BrantelClient::SendStatusTexts() {
    SendStatusText("IMEI " + vornapp::imei_text(imei));
    return SendStatusText("Connected to " + serverUrl);
}
