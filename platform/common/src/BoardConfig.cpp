/*
 * Loads the board configuration from JSON and turns it back into JSON. The default constructor
 * reads the board file and delegates to the JSON constructor, which takes the fields one by one.
 * Problems with the file or a field are logged rather than thrown, so a BoardConfig can be built
 * without a usable file.
 */
#include "vornapp/BoardConfig.h"

#include "JsonTake.h"

#include "vornapp/Defaults.h"
#include "vornapp/FileUtil.h"
#include "vornapp/Logger.h"

using vornapp::detail::take;

namespace {

// A file that cannot be read or parsed gives an empty object, so construction continues as with a
// file that has no keys. Only the parse failure is logged.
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
    // Valid JSON may still be an array or a plain value; the fields then stay as the class
    // initialises them.
    if (!doc.is_object())
        return;
    // The order matters on failure: an exception at wanInterface keeps the three modem fields
    // already taken and skips everything from i2cBusPath on.
    try {
        take(doc, "modemType", modemType);
        take(doc, "modemDevice", modemDevice);
        take(doc, "modemSerialPort", modemSerialPort);
        take(doc, "wanInterface", wanInterface);
        take(doc, "i2cBusPath", i2cBusPath);
        take(doc, "reachabilityTargets", reachabilityTargets);
        take(doc, "bindButton", bindButton);
        take(doc, "videoLed1", videoLed1);
        take(doc, "videoLed2", videoLed2);
        take(doc, "localUpdate", localUpdate);
        take(doc, "probeHosts", probeHosts);
        take(doc, "ubiVolume", ubiVolume);
        take(doc, "ubiFsType", ubiFsType);
        take(doc, "gpioBackend", gpioBackend);
        take(doc, "cameraBackend", cameraBackend);
        take(doc, "cameraReplayPath", cameraReplayPath);
        take(doc, "externalModuleBackend", externalModuleBackend);
        take(doc, "modemBackend", modemBackend);
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "board configuration: %s; remaining fields keep their defaults", e.what());
    }
}

void to_json(nlohmann::json& j, const BoardConfig& b) {
    // nlohmann::json makes an object of this list because each element is a pair that starts with
    // a string. The assignment replaces whatever j held.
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
    // The button and the LEDs are optional, and an unset one is left out instead of being written
    // as null.
    if (b.bindButton)
        j["bindButton"] = *b.bindButton;
    if (b.videoLed1)
        j["videoLed1"] = *b.videoLed1;
    if (b.videoLed2)
        j["videoLed2"] = *b.videoLed2;
}
