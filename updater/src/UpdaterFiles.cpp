// The file-copy stage: the SD card's partition and the NAND root file system mounted, the files
// list copied from the first into the second.
#include <exception>

#include "FilesUpdater.h"
#include "Updater.h"
#include "core/Root.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

namespace {

// The board's volume name as it is ("ubi0:rootfs"); a path names a unit device, under the root.
std::string volume_path(const std::string& volume) {
    return !volume.empty() && volume[0] == '/' ? vornapp::root_path(volume) : volume;
}

}  // namespace

int Updater::updateFiles(const std::string& sourceDevice, const std::string& targetDevice,
                         const FilesList& files) {
    setState(UpdaterState::Writing);
    std::string failure;
    try {
        const BoardConfig& board = *vornapp::Globals::m_board_config;
        DeviceMount source(sourceDevice, "ext4", vornapp::root_path(UpdaterPaths::sourceMountDir));
        MTDDeviceMount target(targetDevice, volume_path(board.ubiVolume), board.ubiFsType,
                              vornapp::root_path(UpdaterPaths::targetMountDir));
        FilesUpdater(source, target, files).update();
    } catch (const std::exception& e) {
        failure = e.what();  // reported once both mounts are gone
    }
    if (failure.empty()) {
        setState(UpdaterState::Done);
        return 0;
    }
    vornapp::Logger::log(5, "Files update error: %s", failure.c_str());
    setState(UpdaterState::Error);
    return 254;
}
