/*
 * Copies files between two mounted devices by running cp once per pair. The source is mounted
 * first, and a failed mount throws before anything is copied. Nothing is unmounted here: the
 * mounts stay up until their owner releases them.
 */
#include "FilesUpdater.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "RunCommand.h"
#include "vornapp/Logger.h"

namespace {

std::runtime_error mount_failure(const DeviceMount& mount) {
    char text[256];
    std::snprintf(text, sizeof(text), "Failed mount device '%s' to dir '%s'", mount.device().c_str(),
                  mount.dir().c_str());
    return std::runtime_error(text);
}

}  // namespace

FilesUpdater::FilesUpdater(DeviceMount& source, DeviceMount& target, const FilesList& files)
    : m_source(source), m_target(target), m_files(files) {}

int FilesUpdater::update() {
    if (m_source.mount() != 0)
        throw mount_failure(m_source);
    if (m_target.mount() != 0)
        throw mount_failure(m_target);
    size_t failed = 0;
    for (const auto& [from, to] : m_files) {
        // The paths are simply joined, so list entries need their leading slash: "/mnt/to" and
        // "/etc/dnsmasq.conf" give "/mnt/to/etc/dnsmasq.conf".
        const int status = run_command({"/bin/cp", "-rfv", m_source.dir() + from, m_target.dir() + to});
        if (status != 0) {
            vornapp::Logger::log(4, "Failed to copy: '%s'",
                                 (from + ": exit status " + std::to_string(status)).c_str());
            ++failed;
        }
    }
    ::sync();
    // Thrown after the sync, so the copies that worked are flushed even when others failed.
    if (failed > 0)
        throw std::runtime_error("Failed to copy " + std::to_string(failed) + " of " +
                                 std::to_string(m_files.size()) + " files");
    return 0;
}
