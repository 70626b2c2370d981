// reroveri: the unit's web and REST server on port 8000. SIGINT and SIGTERM are only recorded by
// their handler; the main loop logs them and stops the server. SIGSEGV keeps its default action.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <memory>

#include "ServerApiClient.h"
#include "StartupRules.h"
#include "WebServer.h"
#include "core/Sleep.h"
#include "modem/ModemCtlFile.h"
#include "services/SystemCtl.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using vornapp::Globals;
using vornapp::Logger;

namespace {

// volatile sig_atomic_t is what a signal handler may portably write while the main loop reads it.
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_signal_errno = 0;

void on_signal(int signal) {
    // errno is stored before the signal number, because the main loop takes a nonzero g_signal as
    // the sign that both are there.
    g_signal_errno = errno;
    g_signal = signal;
}

void route_signals() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Allowed options"};
    bool skipValidate = false, verbose = false;
    app.add_flag("--skip-validate", skipValidate, "SSL skip validate certificates");
    app.add_flag("-v,--verbose", verbose, "Enable debug logs");
    CLI11_PARSE(app, argc, argv);
    // Set before the server and its API client are built.
    g_skip_validate = skipValidate;

    std::unique_ptr<WebServer> server;
    try {
        Parameters& store = *Globals::m_parameters;
        store.init();
        const LoggerSettings logger = store.loggerSettings();
        // --verbose takes precedence over the stored level by forcing level 0.
        Logger::init_cleanup("reroveri", "", 1, verbose ? 0 : logger.level, logger.maxSize, logger.maxFiles);

        vornapp::ModemCtlData modem{};
        modem.imei = 0;
        // The IMEI is read before the steps below, as both the SSID suffix and the server need it.
        vornapp::ModemCtlFile::waitForRead(modem);
        const uint64_t imei = modem.imei;

        make_default_ssid_unique(store, imei);
        SystemCtl::restart(SystemCtl::Starlink);
        open_opt_permissions();
        SystemCtl::restart(SystemCtl::Dnsmasq);
        Logger::log(2, "checkImei: %llu", static_cast<unsigned long long>(imei));

        server = std::make_unique<WebServer>(imei);
    } catch (const std::exception& e) {
        Logger::log(5, "%s", e.what());
        // Flushed here so that the reason for the failed start is written out before the process
        // ends with code 1.
        Logger::flush();
        return 1;
    }
    // Until this call SIGINT and SIGTERM keep their default action and end a start that is still
    // waiting.
    route_signals();

    // Ends on a recorded signal or when requestStop is called from elsewhere; either is noticed
    // after about one second at the latest.
    while (!server->stopRequested()) {
        if (g_signal != 0) {
            Logger::log(3, "Exit with code: %s(%i)", std::strerror(g_signal_errno),
                        static_cast<int>(g_signal));
            server->requestStop();
            break;
        }
        vornapp::sleep_ms(1000);
    }
    // Destroys the server while main still runs, so its threads are gone before static objects are
    // destroyed.
    server.reset();
    return 0;
}
