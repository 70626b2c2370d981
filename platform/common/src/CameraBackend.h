// The two sides behind V4L2Device and V4L2DeviceScanner: the kernel's V4L2 devices and the
// replay camera, chosen by the board configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vornapp/V4L2Device.h"

class CameraBackend {
  public:
    virtual ~CameraBackend() = default;
    virtual const DeviceInfo& info() const = 0;
    virtual std::vector<VideoFormat> formats() = 0;
    virtual int init_capture(uint32_t width, uint32_t height, uint32_t fourcc, uint32_t fps) = 0;
    virtual int read_frame(uint8_t** data, size_t* length) = 0;
};

namespace vornapp::camera {

// The board configuration's "camera" object.
struct BoardCamera {
    bool replay = false;    // "backend": "replay"
    std::string device;     // "device": the replay camera's device path
    std::string frames;     // "frames": folder of <width>x<height>/ folders of JPEG frames
    std::string csiDevice;  // "csi_device": the CSI camera's device node
};
BoardCamera board_camera();

// Kernel side; both throw std::runtime_error when the device cannot be opened or is no camera.
std::unique_ptr<CameraBackend> open_kernel_device(const std::string& path);
std::vector<DeviceInfo> scan_kernel_devices();
std::vector<VideoFormat> kernel_formats(const std::string& path);

// Replay side.
std::unique_ptr<CameraBackend> open_replay_camera(const BoardCamera& config);
DeviceInfo replay_device_info(const BoardCamera& config);
std::vector<VideoFormat> replay_csi_formats();

}  // namespace vornapp::camera
