// Read-only facts of the board, from the board configuration file
// (vornapp::Defaults::board_config_file). Missing fields keep the defaults of the real board, and
// so does a field of the wrong type (reported), alone; an unreadable file is reported and gives the
// defaults.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

struct GpioConfig {
    enum Mode : int { Input = 1, Output = 2 };
    std::string name;
    std::string chip;  // "gpiochip1"
    unsigned line = 0;
    int mode = Output;
    bool activeLow = false;
};

struct BoardConfig {
    static constexpr int kNoModem = 254;

    int modemType = 1;                             // 254: the board has no modem
    std::string modemDevice = "/dev/cdc-wdm0";     // QMI control device
    std::string modemSerialPort = "/dev/ttyUSB2";  // the modem's AT port
    std::string wanInterface = "wwan0";
    std::string i2cBusPath = "/dev/i2c-1";  // bus of the external module, or its number ("1")
    // IPv4 literals whose port 443 proves the uplink reachable: four public DNS resolvers on the
    // board; the simulated board names hosts of its own simulated network.
    std::vector<std::string> reachabilityTargets{"1.1.1.1", "8.8.8.8", "9.9.9.9", "208.67.222.222"};
    std::optional<GpioConfig> bindButton;
    std::optional<GpioConfig> videoLed1;  // camera LED for a CSI camera
    std::optional<GpioConfig> videoLed2;  // camera LED for a USB camera
    bool localUpdate = false;             // flash a NAND image from the SD card
    // Well-known web hosts ("name" or "name:port") whose reachability tells that the internet is
    // there; a simulated board names hosts of its own.
    std::vector<std::string> probeHosts{"google.com", "cloudflare.com", "wikipedia.org"};
    // The NAND root file system's volume and its type; a host names a stand-in (a unit path, under
    // the root, to a block device, and its file-system type) since it has no UBI.
    std::string ubiVolume = "ubi0:rootfs";
    std::string ubiFsType = "ubifs";
    // Backends: the real hardware or the simulator's stand-ins under the root.
    std::string gpioBackend = "gpiod";          // "gpiod" or "file"
    std::string cameraBackend = "v4l2";         // "v4l2" or "replay"
    std::string cameraReplayPath;               // replay: folder of MJPEG frames, empty for test frames
    std::string externalModuleBackend = "i2c";  // "i2c" or "file"
    std::string modemBackend = "qmi";           // "qmi" or "sim" (modem/SimModem.h)

    BoardConfig();  // reads vornapp::Defaults::board_config_file
    explicit BoardConfig(const nlohmann::json& doc);
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(GpioConfig, name, chip, line, mode, activeLow)

void to_json(nlohmann::json& j, const BoardConfig& b);
