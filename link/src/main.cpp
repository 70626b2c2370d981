// vornapp: the link client. SIGINT and SIGTERM are taken by a thread of their own (sigwait),
// and SIGSEGV by a handler that only hands the number over: the shutdown sequence (log, status
// text, stop, join, destroy, flush, exit with the signal number) runs on that thread, never in
// a signal handler.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "BrantelClient.h"
#include "core/Sleep.h"
#include "module/ExternalModule.h"
#include "services/SystemCtl.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using vornapp::Globals;
using vornapp::Logger;

namespace {

std::unique_ptr<BrantelClient> g_client;
std::mutex g_startMutex;  // Start running: the client must not be destroyed meanwhile
std::condition_variable g_startDone;
bool g_startRunning = false;
std::atomic<bool> g_shuttingDown{false};
int g_segvPipe[2] = {-1, -1};

void shutdown_sequence(int s) {
    if (g_shuttingDown.exchange(true))
        return;
    int err = errno;
    Logger::log(3, "Exit with code: %s(%i)", std::strerror(err), s);
    vornapp::SharedExternalModule::updateStateStr("Halted...");
    if (g_client)
        g_client->Stop();
    {
        // Start ends once the run flag is clear; if it is still blocked (waiting for the modem
        // record) after a few seconds, the client is left to the process's end.
        std::unique_lock<std::mutex> lock(g_startMutex);
        if (g_startDone.wait_for(lock, std::chrono::seconds(5), [] { return !g_startRunning; }))
            g_client.reset();
    }
    Logger::flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(s);
}

void on_segv(int s) {
    // Async-signal-safe: hand the number to the signal thread, then wait to be ended by it.
    // Should that thread never finish, the process still ends with the signal's number.
    ssize_t ignored = ::write(g_segvPipe[1], &s, sizeof s);
    (void)ignored;
    vornapp::sleep_ms(5000);
    _exit(s);
}

// Blocks SIGINT and SIGTERM in every thread made after it and waits for them, and for a
// SIGSEGV number from the handler, on a thread of its own.
void install_signals() {
    if (::pipe(g_segvPipe) != 0)
        std::perror("pipe");
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_segv;
    sigaction(SIGSEGV, &sa, nullptr);

    std::thread([set] {
        std::thread([] {
            int s;
            if (::read(g_segvPipe[0], &s, sizeof s) == sizeof s)
                shutdown_sequence(s);
        }).detach();
        int s = 0;
        while (sigwait(&set, &s) != 0) {
        }
        shutdown_sequence(s);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    install_signals();

    CLI::App app{"Allowed options"};
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "Enable debug logs");
    CLI11_PARSE(app, argc, argv);

    Globals::m_parameters->init();
    LoggerSettings ls = Globals::m_parameters->loggerSettings();
    Logger::init_cleanup("vornapp", "", 1, verbose ? 0 : ls.level, ls.maxSize, ls.maxFiles);

    {
        std::lock_guard<std::mutex> lock(g_startMutex);
        g_client = std::make_unique<BrantelClient>();
        g_startRunning = true;
    }
    vornapp::SharedExternalModule::updateStateStr("Client");
    vornapp::SharedExternalModule::updateStatusStr("");
    try {
        vornapp::SharedExternalModule::updateStatusStr("Streams...");
        Logger::log(2, "restarting cameras");
        SystemCtl::restartCameras();
        Logger::log(2, "restarting streamer");
        SystemCtl::restart(SystemCtl::Streamer);
        Logger::log(2, "streamer restarted");
        g_client->Start();
    } catch (const std::exception& e) {
        Logger::log(4, "Error: %s", e.what());
        vornapp::SharedExternalModule::updateStatusStr(e.what());
        {
            std::lock_guard<std::mutex> lock(g_startMutex);
            g_startRunning = false;
        }
        g_startDone.notify_all();
        shutdown_sequence(15);
    }
    {
        std::lock_guard<std::mutex> lock(g_startMutex);
        g_startRunning = false;
    }
    g_startDone.notify_all();
    if (g_shuttingDown) {
        for (;;)  // the signal thread ends the process
            pause();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return 0;
}
