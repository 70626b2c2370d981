// Mounts of the file-copy stage. A mount directory exists only while it is mounted: mount makes
// it, unmount (also at destruction) removes it.
#pragma once

#include <string>

class DeviceMount {
  public:
    DeviceMount(std::string device, std::string fstype, std::string dir);
    virtual ~DeviceMount();  // unmounts
    DeviceMount(const DeviceMount&) = delete;
    DeviceMount& operator=(const DeviceMount&) = delete;

    // Unmounts first (failures only logged), makes the directory and mounts: 0 or -1 (a directory
    // it made is removed again).
    virtual int mount();
    // Unmounts and removes the directory: 0 or -1 (logged at level 3).
    virtual int umount();

    const std::string& device() const { return m_device; }
    const std::string& fstype() const { return m_fstype; }
    const std::string& dir() const { return m_dir; }

  private:
    std::string m_device;
    std::string m_fstype;
    std::string m_dir;
};

// A UBI volume on an MTD device: the device is detached and attached again before the mount.
class MTDDeviceMount : public DeviceMount {
  public:
    MTDDeviceMount(std::string mtdDevice, std::string volume, std::string fstype, std::string dir);
    int mount() override;
    int detach();
    int attach();  // detach, then attach

  private:
    std::string m_mtdDevice;
};
