// Constants of the unit that the settings do not hold, read from the constants file
// (/opt/vornapp/constants.json under the root) when it has them: the server URL ("serverUrl") and
// the updater's login password ("updatePassword"), kept out of the settings store, which is shown.
#pragma once

#include <string>

class ParametersConstants {
  public:
    static constexpr const char* kDefaultServerUrl = "https://server.vornapp.lan";
    static constexpr const char* kDefaultUpdatePassword = "52937468";
    ParametersConstants();
    const std::string& serverUrl() const { return m_serverUrl; }
    const std::string& updatePassword() const { return m_updatePassword; }

  private:
    std::string m_serverUrl;
    std::string m_updatePassword;
};
