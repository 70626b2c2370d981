#include "camera/V4L2Device.h"

#include <algorithm>
#include <stdexcept>

#include "camera/CameraBackend.h"
#include "camera/V4L2DeviceScanner.h"

namespace {

std::unique_ptr<CameraBackend> open_backend(const std::string& path) {
    vornapp::camera::BoardCamera camera = vornapp::camera::board_camera();
    if (camera.replay && path == camera.device)
        return vornapp::camera::open_replay_camera(camera);
    return vornapp::camera::open_kernel_device(path);
}

uint32_t fit(uint32_t wanted, uint32_t lo, uint32_t hi, uint32_t step) {
    uint32_t v = std::clamp(wanted, lo, std::max(lo, hi));
    return lo + (v - lo) / step * step;
}

}  // namespace

V4L2Device::V4L2Device(const std::string& path) : backend_(open_backend(path)) {}

V4L2Device::V4L2Device(const DeviceInfo& info) : V4L2Device(info.path) {}

V4L2Device::~V4L2Device() = default;

const DeviceInfo& V4L2Device::info() const {
    return backend_->info();
}

std::vector<VideoFormat> V4L2Device::get_formats_extended(const std::string& fourcc) {
    std::vector<VideoFormat> formats = backend_->formats();
    if (!fourcc.empty()) {
        uint32_t code = fourcc_from_string(fourcc);
        formats.erase(std::remove_if(formats.begin(), formats.end(),
                                     [code](const VideoFormat& f) { return f.fourcc != code; }),
                      formats.end());
    }
    return formats;
}

std::vector<VideoFormat> V4L2Device::get_csi_formats_extended() {
    vornapp::camera::BoardCamera camera = vornapp::camera::board_camera();
    if (camera.replay)
        return vornapp::camera::replay_csi_formats();
    return vornapp::camera::kernel_formats(camera.csiDevice);
}

std::vector<VideoFormat> V4L2Device::get_usb_formats_extended() {
    const auto devices = V4L2DeviceScanner::find_devices_bus("usb", V4L2DeviceScanner::scan_devices());
    if (devices.empty())
        throw std::runtime_error("USB devices not found!");
    std::vector<VideoFormat> formats = V4L2Device(devices.front()).get_formats_extended();
    if (formats.empty())
        throw std::runtime_error("Supported formats not found");
    return formats;
}

FrameSize V4L2Device::find_compability(const std::vector<FrameSize>& sizes, const FrameSize& wanted,
                                       uint32_t fps) {
    const FrameSize* sameSize = nullptr;
    const FrameSize* inside = nullptr;
    const FrameSize* smallest = nullptr;
    auto area = [](const FrameSize& s) { return uint64_t{s.width} * s.height; };
    for (const auto& s : sizes) {
        if (s.type != FrameSize::kDiscrete) {
            FrameSize fitted = s;
            fitted.type = FrameSize::kDiscrete;
            fitted.width = fit(wanted.width, s.min_width, s.width, s.step_width);
            fitted.height = fit(wanted.height, s.min_height, s.height, s.step_height);
            return fitted;
        }
        if (s.width == wanted.width && s.height == wanted.height) {
            if (std::find(s.fps.begin(), s.fps.end(), fps) != s.fps.end())
                return s;
            if (sameSize == nullptr)
                sameSize = &s;
        }
        if (s.width <= wanted.width && s.height <= wanted.height &&
            (inside == nullptr || area(s) > area(*inside)))
            inside = &s;
        if (smallest == nullptr || area(s) < area(*smallest))
            smallest = &s;
    }
    if (sameSize != nullptr)
        return *sameSize;
    if (inside != nullptr)
        return *inside;
    return smallest != nullptr ? *smallest : wanted;
}

nlohmann::json V4L2Device::formats_to_json(const std::vector<VideoFormat>& formats, bool with_fps) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& f : formats) {
        nlohmann::json sizes = nlohmann::json::array();
        for (const auto& s : f.frame_sizes) {
            nlohmann::json size = {{"width", s.width}, {"height", s.height}};
            if (with_fps)
                size["fps"] = s.fps;
            sizes.push_back(std::move(size));
        }
        out.push_back(
            {{"fourcc", fourcc_to_string(f.fourcc)}, {"description", f.description}, {"frameSizes", sizes}});
    }
    return out;
}

uint32_t V4L2Device::fourcc_from_string(const std::string& text) {
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) {
        uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
        code |= uint32_t{c} << (8 * i);
    }
    return code;
}

std::string V4L2Device::fourcc_to_string(uint32_t fourcc) {
    std::string text(4, ' ');
    for (size_t i = 0; i < 4; ++i) {
        char c = static_cast<char>((fourcc >> (8 * i)) & 0xff);
        text[i] = (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

int V4L2Device::init_capture(uint32_t width, uint32_t height, uint32_t fourcc, uint32_t fps) {
    return backend_->init_capture(width, height, fourcc, fps);
}

int V4L2Device::read_frame(uint8_t** data, size_t* length) {
    return backend_->read_frame(data, length);
}
