#include "settings/ParametersConstants.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/Root.h"
#include "vornapp/Logger.h"

ParametersConstants::ParametersConstants()
    : m_serverUrl(kDefaultServerUrl), m_updatePassword(kDefaultUpdatePassword) {
    const std::string path = vornapp::root_path("/opt/vornapp/constants.json");
    std::ifstream in(path);
    if (!in)
        return;
    try {
        auto doc = nlohmann::json::parse(in);
        if (doc.contains("serverUrl") && doc["serverUrl"].is_string())
            m_serverUrl = doc["serverUrl"];
        if (doc.contains("updatePassword") && doc["updatePassword"].is_string())
            m_updatePassword = doc["updatePassword"];
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "constants '%s' unreadable: %s", path.c_str(), e.what());
    }
}
