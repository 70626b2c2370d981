#include "modem/QmiModem.h"

#include <libqmi-glib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "core/Errors.h"
#include "vornapp/Logger.h"

namespace {

constexpr unsigned kTimeout = QmiModem::kTimeoutSeconds;

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using AsyncResult = std::unique_ptr<GAsyncResult, ObjectUnref>;

// A message of libqmi freed by its own unref function.
template <typename T>
using Message = std::unique_ptr<T, void (*)(T*)>;

// libqmi's own warnings go to the program's log instead of standard error.
void route_library_log() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_handler(
            "Qmi", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            [](const gchar*, GLogLevelFlags level, const gchar* message, gpointer) {
                const int ours = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? 4
                                 : (level & G_LOG_LEVEL_WARNING)                      ? 3
                                                                                      : 1;
                vornapp::Logger::log(ours, "libqmi: %s", message);
            },
            nullptr);
    });
}

[[noreturn]] void fail(const std::string& what, const GError* e) {
    throw vornapp::modem_error(what + ": " + (e != nullptr ? e->message : "no answer"));
}

}  // namespace

// Starts an asynchronous call with the object's context as the thread's default, so that libqmi
// completes it there, and iterates that context until the call has finished.
struct QmiModem::Call {
    static AsyncResult run(GMainContext* context,
                           const std::function<void(GAsyncReadyCallback, gpointer)>& start) {
        GAsyncResult* result = nullptr;
        g_main_context_push_thread_default(context);
        start([](GObject*, GAsyncResult* res,
                 gpointer data) { *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(res)); },
              &result);
        while (result == nullptr)
            g_main_context_iteration(context, TRUE);
        g_main_context_pop_thread_default(context);
        return AsyncResult(result);
    }
};

namespace {

// One request: runs it, then checks the transport and the modem's result. With `refused` given, a
// result that the modem refused sets it (a "no effect" answer counts as done) instead of throwing.
template <typename Client, typename Out>
Message<Out> request(GMainContext* context, const char* name, Client* client,
                     const std::function<void(Client*, GAsyncReadyCallback, gpointer)>& start,
                     Out* (*finish)(Client*, GAsyncResult*, GError**), gboolean (*result)(Out*, GError**),
                     void (*unref)(Out*), bool* refused = nullptr) {
    AsyncResult res =
        QmiModem::Call::run(context, [&](GAsyncReadyCallback cb, gpointer data) { start(client, cb, data); });
    GError* raw = nullptr;
    Message<Out> out(finish(client, res.get(), &raw), unref);
    Error error(raw);
    if (!out)
        fail(name, error.get());
    raw = nullptr;
    if (!result(out.get(), &raw)) {
        error.reset(raw);
        if (refused != nullptr && error && error->domain == QMI_PROTOCOL_ERROR) {
            *refused = error->code != QMI_PROTOCOL_ERROR_NO_EFFECT;
            if (*refused)
                vornapp::Logger::log(3, "%s refused by the modem: %s", name, error->message);
            return out;
        }
        fail(name, error.get());
    }
    if (refused != nullptr)
        *refused = false;
    return out;
}

// A request with an input message that the modem may refuse: true when it was done.
template <typename Client, typename In, typename Out>
bool command(GMainContext* context, const char* name, Client* client, In* input,
             void (*send)(Client*, In*, guint, GCancellable*, GAsyncReadyCallback, gpointer),
             Out* (*finish)(Client*, GAsyncResult*, GError**), gboolean (*result)(Out*, GError**),
             void (*unref)(Out*)) {
    bool refused = false;
    request<Client, Out>(
        context, name, client,
        [&](Client* c, GAsyncReadyCallback cb, gpointer d) { send(c, input, kTimeout, nullptr, cb, d); },
        finish, result, unref, &refused);
    return !refused;
}

// Power off or on of a SIM slot: the two requests differ only in their message types.
template <typename In, typename Out>
bool power_sim(GMainContext* context, const char* name, QmiClientUim* client, int slot, In* (*make)(),
               void (*drop)(In*), gboolean (*setSlot)(In*, guint8, GError**),
               void (*send)(QmiClientUim*, In*, guint, GCancellable*, GAsyncReadyCallback, gpointer),
               Out* (*finish)(QmiClientUim*, GAsyncResult*, GError**), gboolean (*result)(Out*, GError**),
               void (*unref)(Out*)) {
    Message<In> input(make(), drop);
    setSlot(input.get(), static_cast<guint8>(slot), nullptr);
    return command(context, name, client, input.get(), send, finish, result, unref);
}

}  // namespace

QmiModem::QmiModem(const std::string& device) : m_path(device), m_context(g_main_context_new()) {
    route_library_log();
    GFile* file = g_file_new_for_path(device.c_str());
    AsyncResult made = Call::run(
        m_context, [&](GAsyncReadyCallback cb, gpointer data) { qmi_device_new(file, nullptr, cb, data); });
    g_object_unref(file);
    GError* raw = nullptr;
    m_device = qmi_device_new_finish(made.get(), &raw);
    Error error(raw);
    if (m_device == nullptr) {
        g_main_context_unref(m_context);
        fail("QMI device '" + device + "'", error.get());
    }
    AsyncResult opened = Call::run(m_context, [&](GAsyncReadyCallback cb, gpointer data) {
        qmi_device_open(m_device, QMI_DEVICE_OPEN_FLAGS_VERSION_INFO, kTimeout, nullptr, cb, data);
    });
    raw = nullptr;
    if (!qmi_device_open_finish(m_device, opened.get(), &raw)) {
        error.reset(raw);
        const std::string what = "QMI device '" + device + "' open";
        g_object_unref(m_device);
        g_main_context_unref(m_context);
        fail(what, error.get());
    }
}

QmiModem::~QmiModem() {
    for (const auto& entry : m_clients) {
        QmiClient* client = entry.second;
        AsyncResult res = Call::run(m_context, [&](GAsyncReadyCallback cb, gpointer data) {
            qmi_device_release_client(m_device, client, QMI_DEVICE_RELEASE_CLIENT_FLAGS_RELEASE_CID, kTimeout,
                                      nullptr, cb, data);
        });
        GError* raw = nullptr;
        if (!qmi_device_release_client_finish(m_device, res.get(), &raw))
            vornapp::Logger::log(3, "QMI device '%s': client %d not released: %s", m_path.c_str(),
                                 entry.first, raw != nullptr ? raw->message : "");
        Error error(raw);
        g_object_unref(client);
    }
    AsyncResult closed = Call::run(m_context, [&](GAsyncReadyCallback cb, gpointer data) {
        qmi_device_close_async(m_device, kTimeout, nullptr, cb, data);
    });
    GError* raw = nullptr;
    qmi_device_close_finish(m_device, closed.get(), &raw);
    Error error(raw);
    g_object_unref(m_device);
    while (g_main_context_iteration(m_context, FALSE)) {  // what the close left pending
    }
    g_main_context_unref(m_context);
}

QmiClient* QmiModem::client(int service) {
    auto it = m_clients.find(service);
    if (it != m_clients.end())
        return it->second;
    AsyncResult res = Call::run(m_context, [&](GAsyncReadyCallback cb, gpointer data) {
        qmi_device_allocate_client(m_device, static_cast<QmiService>(service), QMI_CID_NONE, kTimeout,
                                   nullptr, cb, data);
    });
    GError* raw = nullptr;
    QmiClient* made = qmi_device_allocate_client_finish(m_device, res.get(), &raw);
    Error error(raw);
    if (made == nullptr)
        fail("QMI client " + std::string(qmi_service_get_string(static_cast<QmiService>(service))),
             error.get());
    m_clients.emplace(service, made);
    return made;
}

ServingSystem QmiModem::getServingSystem() {
    auto out = request<QmiClientNas, QmiMessageNasGetServingSystemOutput>(
        m_context, "getServingSystem", QMI_CLIENT_NAS(client(QMI_SERVICE_NAS)),
        [](QmiClientNas* c, GAsyncReadyCallback cb, gpointer d) {
            qmi_client_nas_get_serving_system(c, nullptr, kTimeout, nullptr, cb, d);
        },
        qmi_client_nas_get_serving_system_finish, qmi_message_nas_get_serving_system_output_get_result,
        qmi_message_nas_get_serving_system_output_unref);
    QmiNasRegistrationState registration;
    QmiNasAttachState ps;
    GArray* radios = nullptr;
    if (!qmi_message_nas_get_serving_system_output_get_serving_system(out.get(), &registration, nullptr, &ps,
                                                                      nullptr, &radios, nullptr))
        throw vornapp::modem_error("getServingSystem: no serving system in the answer");
    ServingSystem s;
    s.registrationState = registration;
    s.psAttachState = ps;
    for (guint i = 0; radios != nullptr && i < radios->len; ++i)
        s.radioInterfaces.push_back(g_array_index(radios, QmiNasRadioInterface, i));
    return s;
}

int QmiModem::connectionStatus() {
    auto out = request<QmiClientWds, QmiMessageWdsGetPacketServiceStatusOutput>(
        m_context, "connectionStatus", QMI_CLIENT_WDS(client(QMI_SERVICE_WDS)),
        [](QmiClientWds* c, GAsyncReadyCallback cb, gpointer d) {
            qmi_client_wds_get_packet_service_status(c, nullptr, kTimeout, nullptr, cb, d);
        },
        qmi_client_wds_get_packet_service_status_finish,
        qmi_message_wds_get_packet_service_status_output_get_result,
        qmi_message_wds_get_packet_service_status_output_unref);
    QmiWdsConnectionStatus status;
    if (!qmi_message_wds_get_packet_service_status_output_get_connection_status(out.get(), &status, nullptr))
        throw vornapp::modem_error("connectionStatus: no status in the answer");
    return status;
}

SignalStrengthInfo QmiModem::getSignalStrength() {
    Message<QmiMessageNasGetSignalStrengthInput> input(qmi_message_nas_get_signal_strength_input_new(),
                                                       qmi_message_nas_get_signal_strength_input_unref);
    qmi_message_nas_get_signal_strength_input_set_request_mask(
        input.get(),
        static_cast<QmiNasSignalStrengthRequest>(
            QMI_NAS_SIGNAL_STRENGTH_REQUEST_RSSI | QMI_NAS_SIGNAL_STRENGTH_REQUEST_RSRQ |
            QMI_NAS_SIGNAL_STRENGTH_REQUEST_LTE_SNR | QMI_NAS_SIGNAL_STRENGTH_REQUEST_LTE_RSRP),
        nullptr);
    auto out = request<QmiClientNas, QmiMessageNasGetSignalStrengthOutput>(
        m_context, "getSignalStrength", QMI_CLIENT_NAS(client(QMI_SERVICE_NAS)),
        [&](QmiClientNas* c, GAsyncReadyCallback cb, gpointer d) {
            qmi_client_nas_get_signal_strength(c, input.get(), kTimeout, nullptr, cb, d);
        },
        qmi_client_nas_get_signal_strength_finish, qmi_message_nas_get_signal_strength_output_get_result,
        qmi_message_nas_get_signal_strength_output_unref);
    SignalStrengthInfo s;
    gint8 strength;
    QmiNasRadioInterface radio;
    if (qmi_message_nas_get_signal_strength_output_get_signal_strength(out.get(), &strength, &radio,
                                                                       nullptr)) {
        s.rssi = strength;
        s.radioInterface = radio;
    }
    gint16 snr, rsrp;
    gint8 rsrq;
    if (qmi_message_nas_get_signal_strength_output_get_lte_snr(out.get(), &snr, nullptr))
        s.sinr = snr * 0.1f;  // tenths of a dB
    if (qmi_message_nas_get_signal_strength_output_get_rsrq(out.get(), &rsrq, nullptr, nullptr))
        s.rsrq = rsrq;
    if (qmi_message_nas_get_signal_strength_output_get_lte_rsrp(out.get(), &rsrp, nullptr))
        s.rsrp = rsrp;
    return s;
}

SignalInfo QmiModem::getSignalInfo() {
    auto out = request<QmiClientNas, QmiMessageNasGetSignalInfoOutput>(
        m_context, "getSignalInfo", QMI_CLIENT_NAS(client(QMI_SERVICE_NAS)),
        [](QmiClientNas* c, GAsyncReadyCallback cb, gpointer d) {
            qmi_client_nas_get_signal_info(c, nullptr, kTimeout, nullptr, cb, d);
        },
        qmi_client_nas_get_signal_info_finish, qmi_message_nas_get_signal_info_output_get_result,
        qmi_message_nas_get_signal_info_output_unref);
    QmiMessageNasGetSignalInfoOutput* o = out.get();
    SignalInfo s;
    std::memset(&s, 0, sizeof(s));
    gint8 rssi, rsrq8;
    gint16 ecio, rsrp, snr, rsrq16;
    gint32 io, ext_rssi, ext_rscp, ext_ecio, ext_sinr;
    QmiNasEvdoSinrLevel level;
    // E/Io comes in steps of -0.5 dB, SNR in tenths of a dB.
    if (qmi_message_nas_get_signal_info_output_get_cdma_signal_strength(o, &rssi, &ecio, nullptr))
        s.cdma = {1, {}, rssi, -0.5f * ecio};
    if (qmi_message_nas_get_signal_info_output_get_hdr_signal_strength(o, &rssi, &ecio, &level, &io, nullptr))
        s.hdr = {1, static_cast<uint8_t>(level), {}, rssi, -0.5f * ecio, io};
    if (qmi_message_nas_get_signal_info_output_get_gsm_signal_strength(o, &rssi, nullptr))
        s.gsm = {1, {}, rssi};
    if (qmi_message_nas_get_signal_info_output_get_wcdma_signal_strength(o, &rssi, &ecio, nullptr))
        s.wcdma = {1, {}, rssi, -0.5f * ecio};
    if (qmi_message_nas_get_signal_info_output_get_lte_signal_strength(o, &rssi, &rsrq8, &rsrp, &snr,
                                                                       nullptr))
        s.lte = {1, {}, rssi, rsrq8, rsrp, snr * 0.1f};
    if (qmi_message_nas_get_signal_info_output_get_tdma_signal_strength(o, &rssi, nullptr)) {
        s.tdscdma.present = 1;
        s.tdscdma.rssi = rssi;
    }
    if (qmi_message_nas_get_signal_info_output_get_tdma_signal_strength_extended(
            o, &ext_rssi, &ext_rscp, &ext_ecio, &ext_sinr, nullptr)) {
        s.tdscdma.extendedPresent = 1;
        s.tdscdma.rscp = ext_rscp;
        s.tdscdma.ecio = ext_ecio;
        s.tdscdma.sinr = ext_sinr;
    }
    if (qmi_message_nas_get_signal_info_output_get_5g_signal_strength(o, &rsrp, &snr, nullptr)) {
        s.nr5g.present = 1;
        s.nr5g.rsrp = rsrp;
        s.nr5g.sinr = snr * 0.1f;
    }
    if (qmi_message_nas_get_signal_info_output_get_5g_signal_strength_extended(o, &rsrq16, nullptr)) {
        s.nr5g.rsrqPresent = 1;
        s.nr5g.rsrq = rsrq16;
    }
    return s;
}

std::vector<CardStatus> QmiModem::getCardStatus() {
    auto out = request<QmiClientUim, QmiMessageUimGetCardStatusOutput>(
        m_context, "getCardStatus", QMI_CLIENT_UIM(client(QMI_SERVICE_UIM)),
        [](QmiClientUim* c, GAsyncReadyCallback cb, gpointer d) {
            qmi_client_uim_get_card_status(c, nullptr, kTimeout, nullptr, cb, d);
        },
        qmi_client_uim_get_card_status_finish, qmi_message_uim_get_card_status_output_get_result,
        qmi_message_uim_get_card_status_output_unref);
    GArray* cards = nullptr;
    if (!qmi_message_uim_get_card_status_output_get_card_status(out.get(), nullptr, nullptr, nullptr, nullptr,
                                                                &cards, nullptr))
        throw vornapp::modem_error("getCardStatus: no card status in the answer");
    std::vector<CardStatus> slots;
    for (guint i = 0; cards != nullptr && i < cards->len; ++i) {
        const auto& card = g_array_index(cards, QmiMessageUimGetCardStatusOutputCardStatusCardsElement, i);
        slots.push_back({static_cast<int>(card.card_state), static_cast<int>(card.error_code)});
    }
    return slots;
}

bool QmiModem::uimPowerOffSim(int slot) {
    if (slot < 1 || slot > 255)
        return false;
    return power_sim(m_context, "uimPowerOffSim", QMI_CLIENT_UIM(client(QMI_SERVICE_UIM)), slot,
                     qmi_message_uim_power_off_sim_input_new, qmi_message_uim_power_off_sim_input_unref,
                     qmi_message_uim_power_off_sim_input_set_slot, qmi_client_uim_power_off_sim,
                     qmi_client_uim_power_off_sim_finish, qmi_message_uim_power_off_sim_output_get_result,
                     qmi_message_uim_power_off_sim_output_unref);
}

bool QmiModem::uimPowerOnSim(int slot) {
    if (slot < 1 || slot > 255)
        return false;
    return power_sim(m_context, "uimPowerOnSim", QMI_CLIENT_UIM(client(QMI_SERVICE_UIM)), slot,
                     qmi_message_uim_power_on_sim_input_new, qmi_message_uim_power_on_sim_input_unref,
                     qmi_message_uim_power_on_sim_input_set_slot, qmi_client_uim_power_on_sim,
                     qmi_client_uim_power_on_sim_finish, qmi_message_uim_power_on_sim_output_get_result,
                     qmi_message_uim_power_on_sim_output_unref);
}

AutoconnectSettings QmiModem::autoconnectSettings() {
    auto out = request<QmiClientWds, QmiMessageWdsGetAutoconnectSettingsOutput>(
        m_context, "autoconnectSettings", QMI_CLIENT_WDS(client(QMI_SERVICE_WDS)),
        [](QmiClientWds* c, GAsyncReadyCallback cb, gpointer d) {
            qmi_client_wds_get_autoconnect_settings(c, nullptr, kTimeout, nullptr, cb, d);
        },
        qmi_client_wds_get_autoconnect_settings_finish,
        qmi_message_wds_get_autoconnect_settings_output_get_result,
        qmi_message_wds_get_autoconnect_settings_output_unref);
    QmiWdsAutoconnectSetting status;
    QmiWdsAutoconnectSettingRoaming roaming = QMI_WDS_AUTOCONNECT_SETTING_ROAMING_ALLOWED;
    if (!qmi_message_wds_get_autoconnect_settings_output_get_status(out.get(), &status, nullptr))
        throw vornapp::modem_error("autoconnectSettings: no setting in the answer");
    qmi_message_wds_get_autoconnect_settings_output_get_roaming(out.get(), &roaming, nullptr);
    return {static_cast<int>(status), static_cast<int>(roaming)};
}

bool QmiModem::setAutoconnect(bool enabled, const char* name) {
    Message<QmiMessageWdsSetAutoconnectSettingsInput> input(
        qmi_message_wds_set_autoconnect_settings_input_new(),
        qmi_message_wds_set_autoconnect_settings_input_unref);
    qmi_message_wds_set_autoconnect_settings_input_set_status(
        input.get(), enabled ? QMI_WDS_AUTOCONNECT_SETTING_ENABLED : QMI_WDS_AUTOCONNECT_SETTING_DISABLED,
        nullptr);
    return command(m_context, name, QMI_CLIENT_WDS(client(QMI_SERVICE_WDS)), input.get(),
                   qmi_client_wds_set_autoconnect_settings, qmi_client_wds_set_autoconnect_settings_finish,
                   qmi_message_wds_set_autoconnect_settings_output_get_result,
                   qmi_message_wds_set_autoconnect_settings_output_unref);
}

bool QmiModem::stopAutoconnect() {
    return setAutoconnect(false, "stopAutoconnect");
}

bool QmiModem::startAutoconnect() {
    return setAutoconnect(true, "startAutoconnect");
}

bool QmiModem::setOnline(bool online) {
    Message<QmiMessageDmsSetOperatingModeInput> input(qmi_message_dms_set_operating_mode_input_new(),
                                                      qmi_message_dms_set_operating_mode_input_unref);
    qmi_message_dms_set_operating_mode_input_set_mode(
        input.get(), online ? QMI_DMS_OPERATING_MODE_ONLINE : QMI_DMS_OPERATING_MODE_LOW_POWER, nullptr);
    return command(m_context, "setPowerState", QMI_CLIENT_DMS(client(QMI_SERVICE_DMS)), input.get(),
                   qmi_client_dms_set_operating_mode, qmi_client_dms_set_operating_mode_finish,
                   qmi_message_dms_set_operating_mode_output_get_result,
                   qmi_message_dms_set_operating_mode_output_unref);
}
