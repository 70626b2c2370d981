// Routes of the unit's identity and version and of the settings store.
#include <optional>
#include <string>

#include "Http.h"
#include "Routes.h"
#include "SettingsUpdate.h"
#include "WebServer.h"
#include "modem/ModemCtlFile.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using nlohmann::json;
using vornapp::Globals;
using vornapp::Logger;

namespace {

constexpr int kVersionMajor = 1, kVersionMinor = 9, kVersionPatch = 0;

// The store as one object with an empty "error", or {"error"} with status 400.
int answer_store(mg_connection* conn, const std::optional<std::string>& error, json settings) {
    if (error)
        return send_json(conn, 400, json{{"error", *error}});
    settings["error"] = "";
    return send_json(conn, 200, settings);
}

}  // namespace

int handle_get_imei(mg_connection* conn, void* data) {
    Logger::log(1, "handle imei");
    return send_json(conn, 200, json{{"imei", vornapp::imei_text(static_cast<WebServer*>(data)->imei())}});
}

int handle_get_version(mg_connection* conn, void*) {
    Logger::log(1, "handle version");
    const std::string version = std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                                std::to_string(kVersionPatch);
    return send_json(conn, 200, json{{"version", version}});
}

int handle_get_settings(mg_connection* conn, void* data) {
    json settings;
    std::optional<std::string> error;
    {
        std::lock_guard<std::mutex> lock(static_cast<WebServer*>(data)->settingsMutex());
        Globals::m_parameters->init();
        try {
            settings = Globals::m_parameters->asJson();
        } catch (const std::exception& e) {
            error = e.what();
            Logger::log(4, "Error: %s", e.what());
        }
    }
    return answer_store(conn, error, std::move(settings));
}

// The body is read and converted first; reload, setters, save and the answer's content then run
// under one lock, so concurrent saves of different groups keep both.
int handle_save_settings(mg_connection* conn, void* data) {
    const RequestBody request = read_request_body(conn);
    if (request.status != 200)
        return request.status;
    if (request.body.empty())
        return send_json(conn, 400, json{{"error", "empty save settings body"}});
    json settings;
    std::optional<std::string> error;
    try {
        const SettingsUpdate update = SettingsUpdate::fromBody(request.body);
        std::lock_guard<std::mutex> lock(static_cast<WebServer*>(data)->settingsMutex());
        Parameters& store = *Globals::m_parameters;
        store.init();
        update.applyTo(store);
        if (!store.save()) {
            store.init();  // the setters' changes go with the failed save
            throw std::runtime_error("settings not saved");
        }
        settings = store.asJson();
    } catch (const std::exception& e) {
        error = e.what();
        Logger::log(4, "Error: %s", e.what());
    }
    return answer_store(conn, error, std::move(settings));
}
