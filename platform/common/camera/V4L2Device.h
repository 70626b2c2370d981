// A video capture device: its formats and mmap streaming capture. Behind it is the kernel's V4L2
// device, or the replay camera that the board configuration names for hosts without a camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "camera/V4L2DeviceScanner.h"

struct FrameSize {
    static constexpr uint32_t kDiscrete = 1;
    static constexpr uint32_t kContinuous = 2;
    static constexpr uint32_t kStepwise = 3;

    uint32_t type = kDiscrete;
    uint32_t width = 0;  // discrete: the size; stepwise and continuous: the largest size
    uint32_t height = 0;
    uint32_t min_width = 0;  // stepwise and continuous only
    uint32_t min_height = 0;
    uint32_t step_width = 1;
    uint32_t step_height = 1;
    std::vector<uint32_t> fps;  // frame rates offered at this size, highest first
};

struct VideoFormat {
    uint32_t fourcc = 0;
    std::string description;
    std::vector<FrameSize> frame_sizes;
};

class CameraBackend;

class V4L2Device {
  public:
    // Opens the device; throws std::runtime_error when it cannot.
    explicit V4L2Device(const std::string& path);
    explicit V4L2Device(const DeviceInfo& info);
    ~V4L2Device();
    V4L2Device(const V4L2Device&) = delete;
    V4L2Device& operator=(const V4L2Device&) = delete;

    // The device's formats; with a fourcc text ("YUYV", "MJPG") only that one.
    std::vector<VideoFormat> get_formats_extended(const std::string& fourcc = "");
    // Formats of the board's CSI camera; throws std::runtime_error when it cannot be read.
    static std::vector<VideoFormat> get_csi_formats_extended();
    // Formats of the first USB camera; throws std::runtime_error "USB devices not found!" when
    // there is none and "Supported formats not found" when it lists none.
    static std::vector<VideoFormat> get_usb_formats_extended();

    // The frame size to capture for the wanted one: the same size at that rate, else the same
    // size, else the largest size that fits inside it, else the smallest size. Stepwise and
    // continuous ranges give the wanted size clamped to the range and its steps.
    static FrameSize find_compability(const std::vector<FrameSize>& sizes, const FrameSize& wanted,
                                      uint32_t fps);

    // [{"fourcc", "description", "frameSizes": [{"width", "height"[, "fps": [...]]}]}]; with_fps adds
    // the frame rates of each size.
    static nlohmann::json formats_to_json(const std::vector<VideoFormat>& formats, bool with_fps);

    static uint32_t fourcc_from_string(const std::string& text);
    static std::string fourcc_to_string(uint32_t fourcc);

    // Sets the format and rate and starts streaming; 0 on success, -1 on failure.
    int init_capture(uint32_t width, uint32_t height, uint32_t fourcc, uint32_t fps);
    // Waits for the next frame; data stays valid until the next call. Below 0 on error.
    int read_frame(uint8_t** data, size_t* length);

    const DeviceInfo& info() const;

  private:
    std::unique_ptr<CameraBackend> backend_;
};
