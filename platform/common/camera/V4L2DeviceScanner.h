// Finds the unit's video capture devices: the kernel's /dev/video* nodes, or the replay camera
// when the board configuration asks for it.
#pragma once

#include <string>
#include <vector>

struct DeviceInfo {
    std::string path;    // device node
    std::string name;    // card name
    std::string driver;  // driver name
    std::string bus;     // bus info, "usb-..." for a USB camera
};

class V4L2DeviceScanner {
  public:
    // Every video capture device, in the order of their paths.
    static std::vector<DeviceInfo> scan_devices();
    // The devices whose bus info begins with bus ("usb", "platform", ...).
    static std::vector<DeviceInfo> find_devices_bus(const std::string& bus,
                                                    const std::vector<DeviceInfo>& devices);
    // One line per device on standard output.
    static void print_devices(const std::vector<DeviceInfo>& devices);
};
