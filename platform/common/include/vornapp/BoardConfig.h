// Read-only facts of the board, from the board configuration file
// (vornapp::Defaults::board_config_file). Missing fields keep the defaults of the real board;
// an unreadable file is reported and gives the defaults.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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
    std::optional<GpioConfig> bindButton;
    std::optional<GpioConfig> videoLed1;  // camera LED for a CSI camera
    std::optional<GpioConfig> videoLed2;  // camera LED for a USB camera
    bool localUpdate = false;             // flash a NAND image from the SD card
    // Backends: the real hardware or the simulator's stand-ins under the root.
    std::string gpioBackend = "gpiod";          // "gpiod" or "file"
    std::string cameraBackend = "v4l2";         // "v4l2" or "replay"
    std::string cameraReplayPath;               // replay: folder of MJPEG frames, empty for test frames
    std::string externalModuleBackend = "i2c";  // "i2c" or "file"
    std::string modemBackend = "qmi";           // "qmi" or "sim" (vornapp/SimModem.h)

    BoardConfig();  // reads vornapp::Defaults::board_config_file
    explicit BoardConfig(const nlohmann::json& doc);
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(GpioConfig, name, chip, line, mode, activeLow)

void to_json(nlohmann::json& j, const BoardConfig& b);
