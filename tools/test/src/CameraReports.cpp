#include "CameraReports.h"

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "camera/V4L2DeviceScanner.h"
#include "vornapp/Logger.h"

namespace {

constexpr const char* kFourcc = "YUYV";

// Scans on each call and keeps nothing, so a later report sees a camera plugged in or removed
// since the earlier one.
std::vector<DeviceInfo> usb_devices() {
    return V4L2DeviceScanner::find_devices_bus("usb", V4L2DeviceScanner::scan_devices());
}

void log_error(const char* what) {
    vornapp::Logger::log(4, "Error: %s", what);
}

// A driver's description need not be UTF-8: such bytes are printed as replacement characters.
void print_json(const nlohmann::json& value) {
    // With the library's default strict handling, dump would throw on such a byte and nothing
    // would be printed.
    std::printf("%s\n", value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

// Runs a report; an error inside it is logged and the test goes on.
template <typename Report>
void logging_errors(Report report) {
    try {
        report();
    } catch (const std::exception& e) {
        // Only std::exception types stop here; anything else thrown goes on to the caller.
        log_error(e.what());
    }
}

}  // namespace

void print_first_yuyv_format(const std::vector<VideoFormat>& formats) {
    if (formats.empty()) {
        std::printf("No %s format found\n", kFourcc);
        return;
    }
    const VideoFormat& format = formats.front();
    std::printf("Format: %s - %s\n", V4L2Device::fourcc_to_string(format.fourcc).c_str(),
                format.description.c_str());
    FrameSize wanted;
    wanted.type = FrameSize::kDiscrete;
    wanted.width = 640;
    wanted.height = 480;
    // Given 320x240, 640x480 and 1280x720, each at 30 and 15 fps, this request yields 640x480.
    const FrameSize size = V4L2Device::find_compability(format.frame_sizes, wanted, 30);
    std::printf("  Size: %ux%u\n", size.width, size.height);
}

void run_usb_camera_check() {
    const std::vector<DeviceInfo> devices = usb_devices();
    if (devices.empty()) {
        std::printf("Devices not found\n");
        return;
    }
    V4L2DeviceScanner::print_devices(devices);
    std::printf("Selected device path: %s\n", devices.front().path.c_str());
    V4L2Device device(devices.front().path);
    print_first_yuyv_format(device.get_formats_extended(kFourcc));
}

void print_usb_frame_formats() {
    logging_errors([] {
        print_json(
            {{"frameFormats", V4L2Device::formats_to_json(V4L2Device::get_usb_formats_extended(), false)}});
    });
}

void print_csi_frame_formats() {
    logging_errors([] {
        V4L2DeviceScanner::print_devices(V4L2DeviceScanner::scan_devices());
        print_json(V4L2Device::formats_to_json(V4L2Device::get_csi_formats_extended(), false));
    });
}
