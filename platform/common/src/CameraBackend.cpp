// Which camera side the board uses: its configuration's "camera" object, e.g.
// {"camera": {"backend": "replay", "device": "/dev/video0", "frames": "/opt/vornapp/sim/camera",
//             "csi_device": "/dev/video-csi"}}; without it, the kernel's devices.
#include <fstream>
#include <nlohmann/json.hpp>

#include "CameraBackend.h"
#include "vornapp/Defaults.h"
#include "vornapp/Root.h"

namespace vornapp::camera {

namespace {

std::string text_member(const nlohmann::json& obj, const char* key, const std::string& fallback) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

BoardCamera board_camera() {
    BoardCamera camera;
    camera.device = "/dev/video0";
    camera.csiDevice = "/dev/video0";
    std::ifstream in(Defaults::board_config_file);
    nlohmann::json config = nlohmann::json::parse(in, nullptr, false);
    if (!config.is_object() || !config.contains("camera") || !config["camera"].is_object())
        return camera;
    const nlohmann::json& c = config["camera"];
    camera.replay = text_member(c, "backend", "") == "replay";
    camera.device = text_member(c, "device", camera.device);
    camera.frames = root_path(text_member(c, "frames", "/opt/vornapp/sim/camera"));
    camera.csiDevice = text_member(c, "csi_device", camera.csiDevice);
    return camera;
}

}  // namespace vornapp::camera
