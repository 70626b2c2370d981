// The updater's progress state and its stages. The status task publishes the state and its text
// to the external-module record every 250 ms from construction until destruction, and once more
// as it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "UpdaterPaths.h"
#include "module/ModuleStates.h"

using vornapp::UpdaterState;

class Updater : public std::enable_shared_from_this<Updater> {
  public:
    // Starts the status task; a thread that cannot start leaves with its system error.
    Updater();
    // Stops the status task, then waits 3 s so that the last state stays on the screen.
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    uint8_t getState() const { return m_state.load(); }
    void setState(uint8_t state) { m_state.store(state); }
    void setError(const std::string& text);
    std::string errorText() const;

    // Writes the digest sidecar of path; false (state 254) when path cannot be hashed or the
    // sidecar cannot be written.
    bool writeMd5(const std::string& path);
    // 0 when the sidecar matches the file (state 0), 1 when it does not or --force is set, 2 when
    // the file cannot be hashed (state 254).
    int checkMd5(const std::string& path);
    // Flashes image onto the MTD device unless its sidecar matches: 0, 2 (no image), 3 (erase
    // failed) or 4 (write failed).
    int updateLocal(const std::string& device, const std::string& image);
    // Copies the files list from the source partition into the NAND root file system: 0 or 254.
    int updateFiles(const std::string& sourceDevice, const std::string& targetDevice, const FilesList& files);
    // The update-server session: 0, 18 (install failed) or 254. packagePath is a unit path.
    int updateRemote(const std::string& baseUrl, const std::string& packagePath);
    // Downloads the package to packagePath (a unit path), checks, unpacks and installs it: 0, or
    // throws vornapp::update_error.
    int installPackage(const std::string& url, const std::string& packagePath);

    // The status line for a state: nothing for a state without one.
    static std::optional<std::string> statusText(uint8_t state, const std::string& error);

  private:
    void statusLoop();
    void publishStatus();  // one cycle of the status task

    std::atomic<uint8_t> m_state{UpdaterState::Checking};
    std::atomic<bool> m_running{true};
    mutable std::mutex m_mutex;
    std::string m_error = "OK";
    std::future<void> m_status;
};
