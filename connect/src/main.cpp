// vornapp-connect: the connection manager. It powers the modem (the loop asks again until the modem
// takes it), runs the connection loop on the main thread and the external-module thread beside it,
// and powers the modem off when SIGINT or SIGTERM has cleared the run flag and both have ended. A
// failure to start powers the modem off and ends the program with 1.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>

#include "ConnectState.h"
#include "ConnectionLoop.h"
#include "ExternalModuleThread.h"
#include "modem/ModemCtl.h"
#include "netvane/LogBridge.h"
#include "netvane/Logger.h"
#include "netvane/NetCtx.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using vornapp::Globals;
using vornapp::Logger;

namespace {

// A stop that comes before the run flag is first set must not be undone by setting it.
volatile sig_atomic_t g_stop_requested = 0;

void handle_stop_signal(int) {
    g_stop_requested = 1;
    Globals::m_threads_started = 0;
}

void install_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = handle_stop_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

bool create_netlink_ctx() {
    try {
        netvane::NetCtl::_ctx.reset();
        netvane::NetCtl::_ctx = std::make_unique<netvane::NetlinkCtx>(8192);
        return true;
    } catch (const std::exception& e) {
        Logger::log(5, "Netlink context not created: %s", e.what());
        return false;
    }
}

int stop(ExternalModuleThread* module, int code) {
    Globals::m_threads_started = 0;
    if (module != nullptr)
        module->join();
    ModemCtlI::setPowerState(false);
    Logger::flush();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const BoardConfig& board = *Globals::m_board_config;
    CLI::App app{"Allowed options"};
    std::string device = board.modemDevice;
    std::string wan = board.wanInterface;
    bool verbose = false;
    app.add_option("-D,--device", device, "Specify device path");
    app.add_option("-i,--interface", wan, "Device WAN interface");
    app.add_flag("-v,--verbose", verbose, "Enable debug logs");
    CLI11_PARSE(app, argc, argv);

    const bool powered = ModemCtlI::setPowerState(true);
    install_stop_signals();
    ConnectState state;
    std::optional<ExternalModuleThread> module;
    try {
        Globals::m_parameters->init();
        const LoggerSettings logger = Globals::m_parameters->loggerSettings();
        Globals::m_threads_started = 1;
        if (g_stop_requested)
            Globals::m_threads_started = 0;
        Logger::init_cleanup("vornapp-connect", "", 1, verbose ? 0 : logger.level, logger.maxSize,
                             logger.maxFiles);
        netvane::Logger::_handler = netvane_log_bridge;
        if (!create_netlink_ctx())
            return stop(nullptr, 1);

        module.emplace(state, board.i2cBusPath);
        module->start();
        ConnectionLoop loop(state, {board.modemType == BoardConfig::kNoModem, device, wan,
                                    board.reachabilityTargets, powered});
        loop.connection_loop();
    } catch (const std::exception& e) {
        Logger::log(5, "Connection manager stopped: %s", e.what());
        return stop(module ? &*module : nullptr, 1);
    }
    return stop(&*module, 0);
}
