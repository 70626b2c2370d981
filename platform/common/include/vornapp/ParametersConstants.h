// Constants of the unit that the settings do not hold: the server URL, read from the constants
// file (/opt/vornapp/constants.json under the root, key "serverUrl") when it has one.
#pragma once

#include <string>

class ParametersConstants {
  public:
    static constexpr const char* kDefaultServerUrl = "https://server.vornapp.lan";
    ParametersConstants();
    const std::string& serverUrl() const { return m_serverUrl; }

  private:
    std::string m_serverUrl;
};
