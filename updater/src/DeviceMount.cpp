#include "DeviceMount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "RunCommand.h"
#include "UpdaterPaths.h"
#include "core/Root.h"
#include "vornapp/Logger.h"

using vornapp::Logger;

DeviceMount::DeviceMount(std::string device, std::string fstype, std::string dir)
    : m_device(std::move(device)), m_fstype(std::move(fstype)), m_dir(std::move(dir)) {}

DeviceMount::~DeviceMount() {
    DeviceMount::umount();
}

int DeviceMount::mount() {
    // Clears a mount left on the directory by an earlier call. With nothing mounted there it
    // fails, which is logged and otherwise ignored.
    umount();
    Logger::log(2, "Try mount device '%s' with fstype '%s' to dir '%s'\n", m_device.c_str(), m_fstype.c_str(),
                m_dir.c_str());
    // Remembers whether this call made the directory, so a failed mount removes only what it
    // created.
    const bool made = ::mkdir(m_dir.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) {
        Logger::log(4, "Failed to create mount point: '%s'\n", std::strerror(errno));
        return -1;
    }
    const int result = ::mount(m_device.c_str(), m_dir.c_str(), m_fstype.c_str(), 0, nullptr);
    if (result != 0) {
        Logger::log(4, "Failed to mount source device: '%s'\n", std::strerror(errno));
        if (made)
            ::rmdir(m_dir.c_str());  // nothing is mounted there, so no unmount will remove it
    } else {
        Logger::log(2, "Partition mounted successfully at '%s'\n", m_dir.c_str());
    }
    return result;
}

int DeviceMount::umount() {
    if (::umount(m_dir.c_str()) != 0) {
        Logger::log(3, "Failed to unmount partition: '%s'\n", std::strerror(errno));
        return -1;
    }
    // This also removes an empty directory that mount() found already there. If it fails, the
    // result is nonzero although the device is unmounted.
    const int result = ::rmdir(m_dir.c_str());
    if (result != 0)
        Logger::log(3, "Failed to remove mount point: '%s'\n", std::strerror(errno));
    else
        Logger::log(2, "Partition unmounted successfully: '%s'\n", m_dir.c_str());
    return result;
}

MTDDeviceMount::MTDDeviceMount(std::string mtdDevice, std::string volume, std::string fstype, std::string dir)
    : DeviceMount(std::move(volume), std::move(fstype), std::move(dir)), m_mtdDevice(std::move(mtdDevice)) {}

namespace {

// The tools report through their exit status; that is what the failure lines show.
int ubi_tool(const char* tool, const std::string& mtdDevice, const char* failure) {
    const int status = run_command({vornapp::root_path(tool), "-p", mtdDevice});
    // The failure text is a format with one %s, filled with words such as "exit status 1".
    if (status != 0)
        Logger::log(4, failure, ("exit status " + std::to_string(status)).c_str());
    return status;
}

}  // namespace

int MTDDeviceMount::detach() {
    return ubi_tool(UpdaterPaths::ubiDetachTool, m_mtdDevice, "Failed to detach device: '%s'\n");
}

int MTDDeviceMount::attach() {
    // A device that is still attached cannot be attached again, so it is detached first; the
    // attach is tried whatever the outcome.
    detach();
    return ubi_tool(UpdaterPaths::ubiAttachTool, m_mtdDevice, "Failed to attach device: '%s'\n");
}

int MTDDeviceMount::mount() {
    attach();  // its failures are logged; the mount is tried all the same
    return DeviceMount::mount();
}
