#include "StartupRules.h"

#include <cstdio>

#include "core/Root.h"
#include "modem/ImeiSuffix.h"
#include "services/Command.h"
#include "settings/Defaults.h"
#include "settings/Parameters.h"

std::string unique_ssid(const std::string& ssid, int suffix) {
    char text[32];
    // Short suffixes are padded with zeros: 0x2A gives "-002A".
    std::snprintf(text, sizeof(text), "%s-%04X", ssid.c_str(), static_cast<unsigned>(suffix));
    return text;
}

bool make_default_ssid_unique(Parameters& store, uint64_t imei) {
    WifiSettings wifi = store.wifiSettings();
    if (wifi.ssid != vornapp::Defaults::ssid)
        return false;
    wifi.ssid = unique_ssid(vornapp::Defaults::ssid, imei_suffix_lemire(imei));
    store.setWifiSettings(wifi);
    store.save();
    return true;
}

void open_opt_permissions() {
    run_program({"/bin/chmod", "-R", "755", vornapp::root_path("/opt")});
}
