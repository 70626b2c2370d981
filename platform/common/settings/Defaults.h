// Fixed UDP ports and file paths shared by the unit's programs. Paths lie under the root
// (core/Root.h), read once when the library is loaded.
#pragma once

#include <cstdint>
#include <string>

namespace vornapp {

struct Defaults {
    // UDP ports.
    static constexpr uint16_t mavlink_remote_port = 14550;     // link server
    static constexpr uint16_t mavlink_proxy_port = 14560;      // streamer's telemetry proxy
    static constexpr uint16_t mavlink_local_port = 14570;      // local ground-control peers
    static constexpr uint16_t rc_override_proxy_port = 14580;  // raw RC records from the streamer
    static constexpr uint16_t ws_local_port = 8090;            // local signalling relay

    // Files.
    static const std::string rtsp_sdp_file;             // SDP of the restreamed camera RTP
    static const std::string abr_file_lock;             // 9-byte bitrate record
    static const std::string camerashot_file;           // last camera shot (JPEG)
    static const std::string ffmpeg_camerashot_script;  // script that takes a camera shot
    static const std::string log_path;                  // folder of the programs' log files
    static const std::string settings_file;             // the settings store
    static const std::string board_config_file;         // the board's facts
    static const std::string external_module_file;      // shared external-module record
    static const std::string modem_data_file;           // modem data record
    static const std::string init_dir;                  // the board's init scripts

    // Default Wi-Fi network name.
    static const std::string ssid;
};

}  // namespace vornapp
