// The update-server session: login, settings, version report, forced install, configuration and
// the final status report. Transport, modem and lock-file failures are retried every 6 s.
#include <chrono>
#include <cstring>
#include <thread>

#include "HttpClient.h"
#include "Updater.h"
#include "core/Errors.h"
#include "modem/ModemCtlFile.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using nlohmann::json;
using vornapp::Globals;
using vornapp::Logger;

namespace {

constexpr uint64_t kFirmwareVersion = 0x00010900;  // 1.9.0
constexpr int kInstallFailed = 18;
constexpr int kUnexpected = 254;

void provision(json& document) {
    Globals::m_parameters->merge("serverSettings", document, true);
    Globals::m_parameters->save();
}

}  // namespace

int Updater::updateRemote(const std::string& baseUrl, const std::string& packagePath) {
    CurlClient client(baseUrl);
    json document;
    int outcome = 0;
    for (;;) {
        setState(UpdaterState::Checking);
        Globals::m_parameters->init();
        std::string retry;  // the failure of an attempt that is tried again
        try {
            vornapp::ModemCtlData modem;
            std::memset(&modem, 0, sizeof(modem.imei));
            vornapp::ModemCtlFile::waitForRead(modem);
            client.login(vornapp::imei_text(modem.imei), Globals::m_parameters_constants->updatePassword(),
                         document);
            // Only the settings answer is merged: an empty one must not leave the login answer, and
            // its access token, in the store, which the web server shows whole.
            document = json();
            client.getSettings(document);
            provision(document);
            client.postVersion(kFirmwareVersion, document);

            const VersionAnswer answer = read_version_answer(document);
            if (answer.forced)
                installPackage(answer.url, packagePath);

            client.getConfig(document);
            provision(document);
            setError("OK");
            outcome = 0;
            break;
        } catch (const vornapp::update_error& e) {
            Logger::log(5, "Update error: %s", e.what());
            setError(e.what());
            outcome = kInstallFailed;
            break;
        } catch (const vornapp::http_error& e) {
            Logger::log(4, "Http error: %s", e.what());
            retry = e.what();
        } catch (const vornapp::modem_error& e) {
            Logger::log(4, "Modem error: %s", e.what());
            retry = e.what();
        } catch (const vornapp::lockfile_error& e) {
            Logger::log(4, "Lockfile error: %s", e.what());
            retry = e.what();
        } catch (const std::exception& e) {
            Logger::log(5, "Unexpected error: %s", e.what());
            setError(e.what());
            outcome = kUnexpected;
            break;
        }
        setError(retry);
        setState(UpdaterState::Error);
        std::this_thread::sleep_for(std::chrono::seconds(6));
    }
    client.postStatus(errorText(), static_cast<uint64_t>(outcome), document);
    setState(outcome == 0 ? UpdaterState::Done : UpdaterState::Error);
    return outcome;
}
