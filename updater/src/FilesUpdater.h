// The file-copy stage's work: both mounts, then every pair of the list copied from the source's
// mount directory into the target's.
#pragma once

#include "DeviceMount.h"
#include "UpdaterPaths.h"

class FilesUpdater {
  public:
    // The mounts and the list belong to the caller and must outlive this object.
    FilesUpdater(DeviceMount& source, DeviceMount& target, const FilesList& files);
    virtual ~FilesUpdater() = default;

    // Mounts both sides and copies every pair, each tried even when an earlier one failed: 0, or
    // throws std::runtime_error when a mount or any copy failed.
    int update();

  private:
    DeviceMount& m_source;
    DeviceMount& m_target;
    const FilesList& m_files;
};
