// vornapp-starlink: while the settings ask for it, sends the Starlink terminal the request that
// inhibits its GPS every 5 seconds, for as long as it runs.

#include <CLI/CLI.hpp>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/Sleep.h"
#include "settings/Globals.h"
#include "starlink/GRPCurl.h"
#include "vornapp/Logger.h"

using vornapp::Logger;

namespace {

constexpr int64_t kPeriodNs = 5000000000;
const char* const kMethod = "SpaceX.API.Device.Device/Handle";

nlohmann::json build_dish_inhibit_gps_request(bool inhibit) {
    return {{"dishInhibitGps", {{"inhibitGps", inhibit}}}};
}

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const StarlinkSettings starlink = vornapp::Globals::m_parameters->starlinkSettings();
        std::string address = starlink.address;
        bool verbose = false;
        CLI::App app{"Allowed options"};
        app.add_option("-a,--address", address,
                       "IP address or a hostname and port is a numeric port or service name");
        app.add_flag("-v,--verbose", verbose, "Enable debug logs");
        CLI11_PARSE(app, argc, argv);

        const LoggerSettings logger = vornapp::Globals::m_parameters->loggerSettings();
        Logger::init_cleanup("vornapp-starlink", "", 1, verbose ? 0 : logger.level, logger.maxSize,
                             logger.maxFiles);

        // Every call has the client's deadline, so a terminal that never answers ends a request.
        const GRPCurl grpc(address);
        const nlohmann::json request = build_dish_inhibit_gps_request(starlink.inhibitGps);
        Logger::log(1, "%s", request.dump(4).c_str());
        Logger::flush();  // debug lines are not flushed by the logger itself
        const std::string text = request.dump();

        vornapp::Globals::m_threads_started = 1;
        int64_t last = steady_ns();
        while (vornapp::Globals::m_threads_started) {
            const int64_t now = steady_ns();
            if (now - last > kPeriodNs) {
                if (starlink.inhibitGps) {
                    Logger::log(1, "%s", grpc.request(text, kMethod, true, true).c_str());
                    Logger::flush();
                }
                last = now;
            }
            vornapp::sleep_ms(100);
        }
        return 0;
    } catch (const std::exception& e) {
        Logger::log(4, "%s", e.what());
        return 1;
    }
}
