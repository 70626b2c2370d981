/*
 * Turns a set of service bits into init script names and runs each script with one action word.
 * start, stop and restart differ only in that word and share run(), which takes its list from
 * scripts() and logs each result.
 */
#include "services/SystemCtl.h"

#include <unistd.h>

#include <utility>

#include "services/Command.h"
#include "settings/Defaults.h"
#include "vornapp/Logger.h"

namespace {

// Kept in ascending bit order, because scripts() returns names in table order and that is the
// order they run in.
const std::pair<uint32_t, const char*> kScripts[] = {
    {SystemCtl::Connect, "S80vornapp-connect"},
    {SystemCtl::Camera, "S82vornapp-capture"},
    {SystemCtl::Streamer, "_S83streamer"},
    {SystemCtl::Client, "_S84vornapp"},
    {SystemCtl::Restreamer, "S82ffmpeg-rtsp-restreamer"},
    {SystemCtl::Updater, "S81vornapp-updater"},
    {SystemCtl::Sms, "S86vornapp-sms"},
    {SystemCtl::Dnsmasq, "S80dnsmasq"},
    {SystemCtl::Monitor, "monitor-daemon.sh"},
    {SystemCtl::WebServer, "S85reroveri"},
    {SystemCtl::Starlink, "S86vornapp-starlink"},
};

int run(uint32_t services, const char* action) {
    int result = 0;
    for (const auto& script : SystemCtl::scripts(services)) {
        const std::string path = vornapp::Defaults::init_dir + "/" + script;
        // A script that is missing or not executable is not spawned and counts as 127.
        int rc = ::access(path.c_str(), X_OK) == 0 ? run_program({path, action}) : 127;
        vornapp::Logger::log(rc == 0 ? 1 : 4, "service %s %s: %d", script.c_str(), action, rc);
        // A failure does not stop the loop: results 0, 3, 0 return 3.
        if (rc != 0)
            result = rc;
    }
    return result;
}

}  // namespace

std::vector<std::string> SystemCtl::scripts(uint32_t services) {
    std::vector<std::string> names;
    // Bits without a table entry are skipped silently.
    for (const auto& [bit, name] : kScripts)
        if (services & bit)
            names.emplace_back(name);
    return names;
}

int SystemCtl::start(uint32_t services) {
    return run(services, "start");
}
int SystemCtl::stop(uint32_t services) {
    return run(services, "stop");
}
int SystemCtl::restart(uint32_t services) {
    return run(services, "restart");
}
int SystemCtl::restartCameras() {
    return restart(Camera | Restreamer);
}
int SystemCtl::stopServices() {
    // kManaged is 0x405E, so the connection manager, updater, dnsmasq, monitor and web server keep
    // running.
    return stop(kManaged);
}
