/*
 * Builds the board's facts from a JSON document laid over the defaults in the class, and writes
 * them back as JSON. The default constructor reads the file and delegates to the constructor that
 * takes a document, which handles each field separately so that one bad value costs only itself.
 */
#include "settings/BoardConfig.h"

#include "settings/JsonTake.h"

#include "core/FileUtil.h"
#include "settings/Defaults.h"
#include "vornapp/Logger.h"

using vornapp::detail::take;

namespace {

// A file that cannot be read gives an empty object without a log line, while a parse error is
// logged; either way the defaults stand.
nlohmann::json read_board_file() {
    const std::string& path = vornapp::Defaults::board_config_file;
    auto text = vornapp::read_file(path);
    if (!text)
        return nlohmann::json::object();
    try {
        return nlohmann::json::parse(*text);
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "board configuration '%s' unreadable: %s", path.c_str(), e.what());
        return nlohmann::json::object();
    }
}

}  // namespace

BoardConfig::BoardConfig() : BoardConfig(read_board_file()) {}

BoardConfig::BoardConfig(const nlohmann::json& doc) {
    // Valid JSON of another kind, such as an array, leaves all the defaults in place.
    if (!doc.is_object())
        return;
    // A field of the wrong type keeps its default; the fields after it are read all the same.
    const auto field = [&doc](const char* key, auto& member) {
        // The conversion throws before the member is assigned, so the default survives. With
        // "modemType": "x" the type stays 1 and modemDevice is still read.
        try {
            take(doc, key, member);
        } catch (const std::exception& e) {
            vornapp::Logger::log(4, "board configuration: '%s' unusable (%s): its default kept", key,
                                 e.what());
        }
    };
    field("modemType", modemType);
    field("modemDevice", modemDevice);
    field("modemSerialPort", modemSerialPort);
    field("wanInterface", wanInterface);
    field("i2cBusPath", i2cBusPath);
    field("reachabilityTargets", reachabilityTargets);
    // These three are optional: absent or null leaves them unset. An object with only some members
    // fills the rest from GpioConfig, so {"line": 5} gives an active-high output.
    field("bindButton", bindButton);
    field("videoLed1", videoLed1);
    field("videoLed2", videoLed2);
    field("localUpdate", localUpdate);
    field("probeHosts", probeHosts);
    field("ubiVolume", ubiVolume);
    field("ubiFsType", ubiFsType);
    field("gpioBackend", gpioBackend);
    field("cameraBackend", cameraBackend);
    field("cameraReplayPath", cameraReplayPath);
    field("externalModuleBackend", externalModuleBackend);
    field("modemBackend", modemBackend);
}

void to_json(nlohmann::json& j, const BoardConfig& b) {
    j = {{"modemType", b.modemType},
         {"modemDevice", b.modemDevice},
         {"modemSerialPort", b.modemSerialPort},
         {"wanInterface", b.wanInterface},
         {"i2cBusPath", b.i2cBusPath},
         {"reachabilityTargets", b.reachabilityTargets},
         {"localUpdate", b.localUpdate},
         {"probeHosts", b.probeHosts},
         {"ubiVolume", b.ubiVolume},
         {"ubiFsType", b.ubiFsType},
         {"gpioBackend", b.gpioBackend},
         {"cameraBackend", b.cameraBackend},
         {"cameraReplayPath", b.cameraReplayPath},
         {"externalModuleBackend", b.externalModuleBackend},
         {"modemBackend", b.modemBackend}};
    // An unset optional writes no key at all, which reads back as unset. A new field needs a line
    // both here and in the constructor.
    if (b.bindButton)
        j["bindButton"] = *b.bindButton;
    if (b.videoLed1)
        j["videoLed1"] = *b.videoLed1;
    if (b.videoLed2)
        j["videoLed2"] = *b.videoLed2;
}
