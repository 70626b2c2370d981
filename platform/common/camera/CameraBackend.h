// The two sides behind V4L2Device and V4L2DeviceScanner: the kernel's V4L2 devices and the
// replay camera, chosen by the board configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/V4L2Device.h"

class CameraBackend {
  public:
    virtual ~CameraBackend() = default;
    virtual const DeviceInfo& info() const = 0;
    virtual std::vector<VideoFormat> formats() = 0;
    virtual int init_capture(uint32_t width, uint32_t height, uint32_t fourcc, uint32_t fps) = 0;
    virtual int read_frame(uint8_t** data, size_t* length) = 0;
};

namespace vornapp::camera {

// The camera facts of the board configuration.
struct BoardCamera {
    bool replay = false;    // cameraBackend "replay"
    std::string device;     // the replay camera's device path
    std::string frames;     // cameraReplayPath: folder of JPEG frames; empty: YUYV test frames only
    std::string csiDevice;  // the CSI camera's device node
};
BoardCamera board_camera();

// Width and height from a JPEG's frame header; false when there is none.
bool jpeg_size(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height);

// Kernel side; both throw std::runtime_error when the device cannot be opened or is no camera.
std::unique_ptr<CameraBackend> open_kernel_device(const std::string& path);
std::vector<DeviceInfo> scan_kernel_devices();
std::vector<VideoFormat> kernel_formats(const std::string& path);

// Replay side.
std::unique_ptr<CameraBackend> open_replay_camera(const BoardCamera& config);
DeviceInfo replay_device_info(const BoardCamera& config);
std::vector<VideoFormat> replay_csi_formats();

}  // namespace vornapp::camera
