// The settings groups of the store, as records, each with its JSON conversion.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct LoggerSettings {
    int level = 2;
    uint32_t maxSize = 1024 * 1024;
    uint32_t maxFiles = 3;
};

struct CameraSettings {
    enum CodecType : int { H264 = 0, H265 = 1 };
    struct Resolution {
        int width;
        int height;
        // "480p", "720p", "1080p" (also "1280x720"-style text); anything else 720p.
        static Resolution fromPreset(const std::string& preset);
    };
    static std::string codecTypeToStr(CodecType codec);
    // 0 (H.264) for "h264"/"H264"/"avc", H.265 for anything else.
    static CodecType strToCodecType(const std::string& text);

    int cameraType = 0;  // 0 USB camera, 1 CSI camera
    CodecType codec = H264;
    uint32_t minBitrate = 500;   // kbit/s
    uint32_t maxBitrate = 4000;  // kbit/s
    bool abr = true;
    std::string inputFormat = "MJPG";
    std::string preset = "720p";
    uint32_t fps = 30;
};

struct AuthIceServer {
    std::string url;
    std::string password;
    std::string username;
};

struct ServerSettings {
    std::string url = "wss://server.vornapp.lan/signaling";  // remote signalling server
    std::string token;
    std::string id;
    std::vector<std::string> iceServers{"stun:stun.vornapp.lan:3478"};
    std::vector<AuthIceServer> authIceServers;
};

struct LocalSettings {
    std::string url = "ws://127.0.0.1:8090";  // local signalling relay
    std::string id = "UNIT";
};

struct WifiSettings {
    std::string ssid = "VORNAPP";
    std::string password = "vornapp-wifi";
    int channel = 6;
    bool enabled = true;
};

struct StarlinkSettings {
    std::string address = "192.168.100.1:9200";
    bool inhibitGps = false;
};

struct ExternalModuleSettings {
    uint8_t forcedSim = 0;              // 0 automatic, n only slot n
    uint64_t countdown = 0;             // seconds the forced SIM is kept
    uint8_t powerSimChannel = 0;        // RC channel switching SIM power, 0 none
    uint16_t powerSimThreshold = 1500;  // channel value from which SIM power is on
};

NLOHMANN_JSON_SERIALIZE_ENUM(CameraSettings::CodecType,
                             {{CameraSettings::H264, "H264"}, {CameraSettings::H265, "H265"}})

// Missing members keep their defaults; members of the wrong type throw the JSON library's error.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(LoggerSettings, level, maxSize, maxFiles)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(CameraSettings, cameraType, codec, minBitrate, maxBitrate,
                                                abr, inputFormat, preset, fps)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(AuthIceServer, url, password, username)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ServerSettings, url, token, id, iceServers, authIceServers)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(LocalSettings, url, id)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(WifiSettings, ssid, password, channel, enabled)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(StarlinkSettings, address, inhibitGps)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ExternalModuleSettings, forcedSim, countdown, powerSimChannel,
                                                powerSimThreshold)
