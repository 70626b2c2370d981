// Lays out a simulated board under the unit root (VORNAPP_ROOT): settings, board configuration,
// server constants, the modem data record, the simulated modem's control device (modem/SimModem.h:
// radio off, the cards of --sims, none routed yet), its WAN interface's raw-IP attribute (off, as
// the driver starts), the external module's files, init scripts that journal what they are asked
// and the camera-shot script. Addresses that the real board reaches outside are never contacted:
// the reachability targets are hosts of the simulated ISP (sim/isp), the Starlink terminal and the
// probe hosts are loopback ones.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/FileUtil.h"
#include "core/Root.h"
#include "i2c/SimulatedModule.h"
#include "modem/ModemCtlFile.h"
#include "modem/SimModem.h"
#include "module/ExternalModule.h"
#include "network/RawIp.h"
#include "services/SystemCtl.h"
#include "settings/BoardConfig.h"
#include "settings/Defaults.h"
#include "settings/Parameters.h"

namespace {

bool write_script(const std::string& path, const std::string& journal) {
    const std::string body =
        "#!/bin/sh\n"
        "# Simulated init script: records the request in the services journal.\n"
        "echo \"$(date +%s) $(basename \"$0\") $1\" >> '" +
        journal + "'\n";
    return vornapp::write_file_atomic(path, body) && ::chmod(path.c_str(), 0755) == 0;
}

// The simulated modem: radio off, a card in each slot that --sims names, no slot routed to it
// until the external module routes one.
SimModemState modem_state(const std::string& sims) {
    SimModemState state;
    state.selectedSlot = 0;
    state.slots = {{0, false, 0}, {0, false, 0}};
    std::istringstream in(sims);
    for (std::string slot; in >> slot;)
        if (slot == "1" || slot == "2")
            state.slots[slot[0] - '1'].card = 1;
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Lays out a simulated board under VORNAPP_ROOT"};
    uint64_t imei = 356938035643809ull;
    std::string serverUrl = "udp://127.0.0.1";
    std::string mavSerial = "/dev/null";
    std::string crsfSerial;
    std::string camera = "replay";
    std::string sims = "1 2";
    bool keepSettings = false;
    app.add_option("--imei", imei, "IMEI of the simulated modem");
    app.add_option("--server-url", serverUrl, "server URL of the unit");
    app.add_option("--mav-serial", mavSerial, "flight controller MAVLink serial port");
    app.add_option("--crsf-serial", crsfSerial, "flight controller CRSF serial port (empty: none)");
    app.add_option("--camera", camera, "camera backend: replay or v4l2");
    app.add_option("--sims", sims, "slots that hold a SIM card, in the external module and in the modem");
    app.add_flag("--keep-settings", keepSettings, "keep an existing settings store");
    CLI11_PARSE(app, argc, argv);

    const std::string root = vornapp::root_dir();
    if (root.empty()) {
        std::fprintf(stderr, "VORNAPP_ROOT must name the simulated board's folder\n");
        return 2;
    }

    Parameters settings;
    settings.init();
    if (!keepSettings)
        settings.resetToDefault();
    settings.setMavSerialPath(mavSerial);
    settings.setCrsfSerialPath(crsfSerial);
    // The Starlink terminal's default address is a real one that a host must never reach.
    StarlinkSettings starlink = settings.starlinkSettings();
    starlink.address = "127.0.0.1:9200";
    settings.setStarlinkSettings(starlink);
    if (!settings.save())
        return 1;

    nlohmann::json board = BoardConfig(nlohmann::json::object());
    board["modemType"] = 1;
    board["wanInterface"] = "wwan0";
    // Hosts of the simulated ISP's network (sim/isp/isp).
    board["reachabilityTargets"] = {"10.65.0.1", "10.65.0.2", "10.65.0.3", "10.65.0.4"};
    board["gpioBackend"] = "file";
    board["cameraBackend"] = camera;
    board["externalModuleBackend"] = "file";
    board["modemBackend"] = "sim";
    board["bindButton"] = GpioConfig{"bind-button", "gpiochip0", 3, GpioConfig::Input, false};
    board["videoLed1"] = GpioConfig{"led-mipi", "gpiochip0", 5, GpioConfig::Output, false};
    board["videoLed2"] = GpioConfig{"led-usb", "gpiochip1", 26, GpioConfig::Output, false};
    // No internet here: the probe reaches the unit's own web server on loopback.
    board["probeHosts"] = {"localhost:8000"};
    if (!vornapp::write_file_atomic(vornapp::Defaults::board_config_file, board.dump(2) + "\n"))
        return 1;
    if (!vornapp::write_file_atomic(vornapp::root_path("/opt/vornapp/constants.json"),
                                    nlohmann::json{{"serverUrl", serverUrl}}.dump(2) + "\n"))
        return 1;

    vornapp::ModemCtlData modem;
    std::memset(&modem, 0, sizeof(modem));
    modem.imei = imei;
    std::strncpy(modem.operatorName, "SIMNET", sizeof(modem.operatorName) - 1);
    modem.rssi = -67;
    modem.sinr = 12;
    modem.simSlot = 1;
    modem.registered = 1;
    if (!vornapp::ModemCtlFile::write(modem))
        return 1;
    if (!vornapp::SharedExternalModule::write(vornapp::new_external_module_data()))
        return 1;
    if (!SimModem::create(board["modemDevice"].get<std::string>(), modem_state(sims)))
        return 1;
    if (!vornapp::write_file_atomic(raw_ip_path(board["wanInterface"].get<std::string>()), "N\n"))
        return 1;

    // The external module: its SIM cards, and a memory region with a firmware the module keeps
    // from one run to the next.
    const vornapp::i2c::SimulatedModuleFiles module(BoardConfig(board).i2cBusPath);
    if (!vornapp::write_file_atomic(module.cards, sims + "\n") ||
        !vornapp::write_file_atomic(module.selected, "0\n"))
        return 1;
    if (!vornapp::read_file(module.region(1))) {
        std::string firmware = "vornapp external module firmware 1.0\n";
        firmware.resize(4096, '\xff');
        if (!vornapp::write_file_atomic(module.region(1), firmware))
            return 1;
    }

    const std::string journal = vornapp::Defaults::log_path + "/services.journal";
    std::error_code ec;
    std::filesystem::create_directories(vornapp::Defaults::log_path, ec);
    for (const auto& script : SystemCtl::scripts(0xFFFFFFFFu))
        if (!write_script(vornapp::Defaults::init_dir + "/" + script, journal))
            return 1;

    const std::string& camerashot = vornapp::Defaults::ffmpeg_camerashot_script;
    const auto script = vornapp::read_file(SIM_CAMERASHOT_SCRIPT);
    if (!script || !vornapp::write_file_atomic(camerashot, *script) || ::chmod(camerashot.c_str(), 0755) != 0)
        return 1;

    std::printf("simulated board in %s (IMEI %llu, server %s)\n", root.c_str(),
                static_cast<unsigned long long>(imei), serverUrl.c_str());
    return 0;
}
