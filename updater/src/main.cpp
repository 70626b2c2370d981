// vornapp-updater: stops the unit's services, brings two back, then runs the update stages: the
// local flash and the files copy (when the board asks for a local update), then the session with
// the update server. The exit value is the last stage's result.
#include <CLI/CLI.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "Options.h"
#include "Updater.h"
#include "UpdaterPaths.h"
#include "core/Root.h"
#include "module/ExternalModule.h"
#include "network/URLParser.h"
#include "services/SystemCtl.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using vornapp::Globals;
using vornapp::Logger;
using vornapp::SharedExternalModule;

namespace {

// The server URL's scheme and host (its port and path left out) followed by the API's path.
std::string default_remote(const std::string& serverUrl) {
    const std::string api = "/api/bt";
    if (const auto url = URLParser::parse_url(serverUrl))
        return url->scheme + "://" + url->host + api;
    // A text that does not parse is kept whole except for its trailing slashes, so that the join
    // has a single slash: "host//" gives "host/api/bt", and an empty text gives "/api/bt" alone.
    std::string base = serverUrl;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + api;
}

void pause_after_stage() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
    std::string device = UpdaterPaths::mtdDevice;
    std::string firmware = UpdaterPaths::nandImage;
    std::string remote = default_remote(Globals::m_parameters_constants->serverUrl());

    CLI::App app{"Allowed options"};
    app.add_option("-D,--device", device, "MTD device")->capture_default_str();
    app.add_option("-f,--firmware", firmware, "Firmware path")->capture_default_str();
    app.add_option("-r,--remote", remote, "Remote update url")->capture_default_str();
    app.add_flag("--force", Options::force, "Force update. Ignore md5 check");
    app.add_flag("--skip-validate", Options::skipValidate, "SSL skip validate certificates");
    app.add_flag("-s,--stop-all", Options::stopAll, "Stop all application services ONLY");
    app.add_flag("-v,--verbose", Options::verbose, "Enable debug logs");
    CLI11_PARSE(app, argc, argv);

    Globals::m_parameters->init();
    const LoggerSettings logger = Globals::m_parameters->loggerSettings();
    Logger::init_cleanup("vornapp-updater", "", 1, Options::verbose ? 0 : logger.level, logger.maxSize,
                         logger.maxFiles);

    SharedExternalModule::updateStateStr("Stopping...");
    SharedExternalModule::updateStatusStr("");
    SystemCtl::stopServices();
    if (Options::stopAll) {
        Logger::log(2, "Stop all application services ONLY");
        Logger::flush();
        return 0;
    }
    SystemCtl::restart(SystemCtl::Connect);
    SystemCtl::restart(SystemCtl::WebServer);

    int result = -1;  // no stage has returned
    auto updater = std::make_shared<Updater>();
    try {
        SharedExternalModule::updateStateStr("Fetching...");
        if (Globals::m_board_config->localUpdate) {
            Logger::log(2, "Try local firmware update");
            result = updater->updateLocal(vornapp::root_path(device), vornapp::root_path(firmware));
            if (result == 0)
                Logger::log(2, "Local firmware update successfully");
            pause_after_stage();
            Logger::log(2, "Try files update");
            result =
                updater->updateFiles(vornapp::root_path(UpdaterPaths::sourcePartition),
                                     vornapp::root_path(UpdaterPaths::rootfsMtd), UpdaterPaths::filesList());
            if (result == 0)
                Logger::log(2, "Files update successfully");
            pause_after_stage();
        }
        Logger::log(2, "Try remote firmware update");
        result = updater->updateRemote(remote, UpdaterPaths::package);
        if (result == 0) {
            Logger::log(2, "Remote firmware update successfully");
            pause_after_stage();
        } else {
            Logger::log(4, "Firmware update failed");
        }
    } catch (const std::exception& e) {
        Logger::log(5, "Firmware update critical: %s", e.what());
        SharedExternalModule::updateStatusStr(e.what());
    }
    SharedExternalModule::updateStateStr("Ready...");
    updater.reset();
    Logger::flush();
    return result;
}
