// Fixed paths of the updater as they are on the board; each is used under the unit root
// (vornapp::root_path), so that on a host nothing outside the root is touched.
#pragma once

#include <string>
#include <utility>
#include <vector>

// (source path, target path) pairs, both relative to their mount directories.
using FilesList = std::vector<std::pair<std::string, std::string>>;

struct UpdaterPaths {
    static constexpr const char* mtdDevice = "/dev/mtd0";                    // default of -D
    static constexpr const char* nandImage = "/firmware/sysimage-nand.img";  // default of -f
    static constexpr const char* package = "/firmware/update.tar.gz";
    static constexpr const char* sourcePartition = "/dev/mmcblk0p2";  // SD card, files-copy source
    static constexpr const char* rootfsMtd = "/dev/mtd4";             // carries the NAND root file system
    static constexpr const char* unpackDir = "/firmware/tmp";
    static constexpr const char* overlayDir = "/package_overlay";  // inside a package
    static constexpr const char* sourceMountDir = "/mnt/from";
    static constexpr const char* targetMountDir = "/mnt/to";
    static constexpr const char* mtdTool = "/usr/bin/mtd";
    static constexpr const char* ubiAttachTool = "/usr/sbin/ubiattach";
    static constexpr const char* ubiDetachTool = "/usr/sbin/ubidetach";
    static constexpr const char* digestSuffix = ".md5";  // the digest sidecar of a file

    // The files the file-copy stage takes from the SD card into the NAND root file system.
    static const FilesList& filesList();
};
