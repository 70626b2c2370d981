#include "camera/V4L2DeviceScanner.h"

#include <cstdio>

#include "camera/CameraBackend.h"

std::vector<DeviceInfo> V4L2DeviceScanner::scan_devices() {
    vornapp::camera::BoardCamera camera = vornapp::camera::board_camera();
    std::vector<DeviceInfo> devices;
    if (camera.replay)
        devices.push_back(vornapp::camera::replay_device_info(camera));
    for (auto& info : vornapp::camera::scan_kernel_devices())
        if (!camera.replay || info.path != camera.device)
            devices.push_back(std::move(info));
    return devices;
}

std::vector<DeviceInfo> V4L2DeviceScanner::find_devices_bus(const std::string& bus,
                                                            const std::vector<DeviceInfo>& devices) {
    std::vector<DeviceInfo> found;
    for (const auto& info : devices)
        if (info.bus.compare(0, bus.size(), bus) == 0)
            found.push_back(info);
    return found;
}

void V4L2DeviceScanner::print_devices(const std::vector<DeviceInfo>& devices) {
    for (const auto& info : devices)
        std::printf("%s: %s (%s, %s)\n", info.path.c_str(), info.name.c_str(), info.driver.c_str(),
                    info.bus.c_str());
}
