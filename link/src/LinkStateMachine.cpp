// The link state machine: "connect" keeps the sockets open and logs in, "system" sends the
// heartbeats, notices a silent server and reads the bind button.
#include "BrantelClient.h"
#include "core/Sleep.h"
#include "gpio/GpioCtl.h"
#include "module/ExternalModule.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using vornapp::Globals;
using vornapp::Logger;

namespace {

constexpr int kAuthTries = 3;
constexpr int kClosesBeforeNoData = 10;
constexpr int kSocketTimeoutMs = 1000;

}  // namespace

// Runs at the start of each connect pass, so a socket closed elsewhere is opened again here. A
// failure skips only that socket; the others still get their turn.
void BrantelClient::openSockets() {
    for (auto& [name, sock] : sockets) {
        if (sock->isOpen()) {
            Logger::log(1, "socket '%s' is open", name.c_str());
            continue;
        }
        Logger::log(1, "socket '%s' try open...", name.c_str());
        if (sock->open(2, 0) != 0) {
            Logger::log(4, "socket '%s' is not opened", name.c_str());
            continue;
        }
        // A socket without its time-outs would block its receiver for ever: it is closed and
        // tried again on the next pass.
        if (sock->setRecvTimeout(kSocketTimeoutMs) != 0) {
            Logger::log(4, "socket '%s' setRecvTimeout", name.c_str());
            sock->close();
        } else if (sock->setSendTimeout(kSocketTimeoutMs) != 0) {
            Logger::log(4, "socket '%s' setSendTimeout", name.c_str());
            sock->close();
        } else {
            Logger::log(1, "socket '%s' is opened", name.c_str());
        }
    }
}

// In AUTH, three passes a second apart each send a login, and the fourth closes the server socket
// so that the next round starts on a fresh one. The reply arrives through MavlinkHandler, which
// sets CONNECTED; this loop only sees the new state on its next pass. RESET takes the default
// branch, where only the sockets are kept open.
void BrantelClient::client_connect_task() {
    int authTries = 0;
    int remoteCloses = 0;
    while (Globals::m_threads_started) {
        openSockets();
        bool again = false;
        switch (getState()) {
            case INIT:
            case BIND:
                setState(AUTH);
                break;
            case AUTH:
                if (authTries < kAuthTries) {
                    ++authTries;
                    Logger::log(1, "Try auth... %d of %d", authTries, kAuthTries);
                    Logger::log(1, "\t with imei: '%llu', version: '%d'", (unsigned long long)imei,
                                int(version));
                    SendAuth();
                    // A round lasts about 3 s, so ten closes without a login mean roughly 30 s
                    // before the module shows "No Data". The count restarts here, and the notice
                    // is repeated after ten more closes.
                    if (remoteCloses >= kClosesBeforeNoData) {
                        vornapp::SharedExternalModule::updateStatusStr("No Data");
                        vornapp::SharedExternalModule::updateNoData(1);
                        remoteCloses = 0;
                    }
                } else {
                    Logger::log(3, "Closing 'mavlink_remote'...");
                    if (auto sock = socket("mavlink_remote"))
                        sock->close();
                    ++remoteCloses;
                    authTries = 0;
                    // Skipping the sleep lets openSockets() reopen the closed socket at once.
                    again = true;
                }
                break;
            case CONNECTED:
                remoteCloses = 0;
                vornapp::SharedExternalModule::updateNoData(0);
                authTries = 0;
                break;
            default:
                break;
        }
        if (!again)
            vornapp::sleep_ms(1000);
    }
}

void BrantelClient::client_system_task() {
    std::unique_ptr<GpioCtl> button;
    if (Globals::m_board_config->bindButton) {
        button = std::make_unique<GpioCtl>(*Globals::m_board_config->bindButton);
        button->init();
    }
    uint8_t buttonTicks = 0;
    // 1 means released. Without a configured button it stays 1, so no bind is ever requested;
    // after a failed read the last known level still counts.
    int level = 1;
    while (Globals::m_threads_started) {
        uint8_t s = getState();
        if (s != CONNECTED) {
            Logger::log(3, "Client not connected status: '%s'", link_state_name(s));
            vornapp::sleep_ms(500);
            continue;
        }
        SendBrantelHeartbeat();
        SendHeartbeat();
        // At one miss per 2 s, the limit of 5 is reached after about 10 s of silence. Going back
        // to AUTH makes the connect task log in again.
        if (serverMisses >= maxServerMisses) {
            Logger::log(3, "Server not response: %i of %i", int(serverMisses), maxServerMisses);
            setState(AUTH);
            continue;
        }
        if (button) {
            GpioCtl::Result r = button->read();
            if (r.ok)
                level = r.value;
            else
                Logger::log(4, r.error.c_str());
        }
        if (level != 0) {
            // Ticks count consecutive pressed reads, one per connected pass. The cap at 255 keeps
            // the 8-bit counter from wrapping to 0 during a long hold.
            buttonTicks = 0;
        } else if (buttonTicks < 255) {
            ++buttonTicks;
        }
        // The sixth pressed read triggers the bind, about 2.5 s after the first. The request goes
        // out before the state changes, so it precedes the login that the connect task starts on
        // seeing BIND.
        if (level == 0 && buttonTicks > 5) {
            SendBindRequest();
            Logger::log(3, "BIND SEND");
            setState(BIND);
            if (buttonTicks > 120) {
                Globals::m_parameters->resetToDefault();
                Logger::log(3, "RESET PARAMS");
                setState(RESET);
                // After a parameter reset this task stays here, sending no heartbeats and reading
                // no button, until the run flag clears.
                while (Globals::m_threads_started)
                    vornapp::sleep_ms(5);
                break;
            }
        }
        vornapp::sleep_ms(500);
    }
}
