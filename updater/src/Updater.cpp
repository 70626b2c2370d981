#include "Updater.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "LocalUpdater.h"
#include "Options.h"
#include "core/md5sum.h"
#include "module/ExternalModule.h"
#include "vornapp/Logger.h"

using vornapp::Logger;

namespace {

// The sidecar's first line, at most 32 characters with its line end; empty when there is none.
std::string read_sidecar(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    // Room for 32 characters and the terminator: a line end after a 32-digit digest is left unread
    // and does not disturb the comparison.
    char line[33] = {};
    if (std::fgets(line, sizeof(line), file) == nullptr)
        line[0] = '\0';
    std::fclose(file);
    return line;
}

}  // namespace

Updater::Updater() {
    // Started in the body, when every member is already built, because the task uses them at once.
    m_status = std::async(std::launch::async, &Updater::statusLoop, this);
}

Updater::~Updater() {
    // Must come before get(), which waits for the loop to see the flag, publish a last time and
    // end; until then the task still uses the members.
    m_running.store(false);
    // The task catches its own failures; anything else that ended it ends the program here.
    if (m_status.valid())
        m_status.get();
    std::this_thread::sleep_for(std::chrono::seconds(3));
}

void Updater::setError(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_error = text;
}

std::string Updater::errorText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

std::optional<std::string> Updater::statusText(uint8_t state, const std::string& error) {
    switch (state) {
        case UpdaterState::Done:
            return "Done";
        case UpdaterState::Checking:
            return "Checking...";
        case UpdaterState::Erasing:
            return "Erasing...";
        case UpdaterState::Writing:
            return "Writing...";
        case UpdaterState::Downloading:
            return "Downloading...";
        case UpdaterState::Error: {
            char text[21] = {};  // the status line's 20 characters
            std::snprintf(text, sizeof(text), "Error: %s", error.c_str());
            return std::string(text);
        }
        default:
            return std::nullopt;
    }
}

void Updater::publishStatus() {
    // A failed cycle is logged and the next one tries again: the screen must go on following.
    try {
        const uint8_t state = m_state.load();
        if (auto text = statusText(state, state == UpdaterState::Error ? errorText() : std::string()))
            vornapp::SharedExternalModule::updateStatusStr(*text);
        vornapp::SharedExternalModule::updateState(vornapp::StateSource::Updater, m_state.load());
    } catch (const std::exception& e) {
        Logger::log(4, "Status update failed: %s", e.what());
    }
}

void Updater::statusLoop() {
    while (m_running.load()) {
        publishStatus();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // The state of the last moments, set after the cycle before, is what stays on the screen.
    publishStatus();
}

bool Updater::writeMd5(const std::string& path) {
    const std::string digest = md5sum(path);
    if (digest.empty()) {
        Logger::log(4, "Failed to hash %s", path.c_str());
        setState(UpdaterState::Error);
        return false;
    }
    const std::string sidecar = path + UpdaterPaths::digestSuffix;
    FILE* file = std::fopen(sidecar.c_str(), "wb");
    bool ok = file != nullptr && std::fwrite(digest.data(), 1, digest.size(), file) == digest.size();
    int error = errno;
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        Logger::log(4, "Failed to write digest file %s: %s", sidecar.c_str(), std::strerror(error));
        setState(UpdaterState::Error);
        return false;
    }
    ::sync();
    return true;
}

int Updater::checkMd5(const std::string& path) {
    setState(UpdaterState::Checking);
    const std::string computed = md5sum(path);
    if (computed.empty()) {
        Logger::log(4, "Failed to hash file: %s", path.c_str());
        setState(UpdaterState::Error);
        return 2;
    }
    const std::string stored = read_sidecar(path + UpdaterPaths::digestSuffix);
    if (Options::force) {
        Logger::log(3, "Skipping md5 check");
        return 1;
    }
    Logger::log(2, "Comparing MD5...");
    Logger::log(2, "From file: %s", stored.c_str());
    Logger::log(2, "From firm: %s", computed.c_str());
    if (stored != computed)
        return 1;
    Logger::log(3, "MD5 is equal... skip");
    setState(UpdaterState::Done);
    return 0;
}

int Updater::updateLocal(const std::string& device, const std::string& image) {
    // The sidecar doubles as a record of the last flash, as it is rewritten after a successful
    // one; a match therefore means there is nothing to flash.
    const int check = checkMd5(image);
    if (check == 0) {
        writeMd5(image);
        return 0;
    }
    if (check == 2)
        return 2;
    Logger::log(3, "Updating...");
    int result;
    {
        // shared_from_this needs this object to be owned by a shared_ptr already; otherwise it
        // throws std::bad_weak_ptr.
        MTDWrapper mtd(device, image, shared_from_this());
        result = mtd.update();
    }
    if (result == 0)
        writeMd5(image);
    // The status task goes on publishing during this wait, about 20 cycles, so the result reaches
    // the screen.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return result;
}
