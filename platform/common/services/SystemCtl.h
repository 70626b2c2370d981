// Service control through the board's init scripts (vornapp::Defaults::init_dir), each run as
// "<script> start|stop|restart" with an argument vector, never a shell line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SystemCtl {
  public:
    enum Services : uint32_t {
        Connect = 0x1,       // connection manager
        Camera = 0x2,        // camera streaming program
        Streamer = 0x4,      // WebRTC streamer
        Client = 0x8,        // link client
        Restreamer = 0x10,   // the base system's RTSP restreamer
        Updater = 0x20,      // firmware updater
        Sms = 0x40,          // SMS reader
        Dnsmasq = 0x100,     // DHCP and DNS for the local network
        Monitor = 0x1000,    // the base system's monitor daemon
        WebServer = 0x2000,  // web and REST server
        Starlink = 0x4000,   // Starlink GPS-inhibit keeper
    };
    // What stopServices() stops: everything that streams or talks to the flight controller.
    static constexpr uint32_t kManaged = Camera | Streamer | Client | Restreamer | Sms | Starlink;

    // Each runs the script of every bit set, lowest bit first, and returns 0 when all succeeded,
    // else the last failing script's exit status (127 for a missing script).
    static int start(uint32_t services);
    static int stop(uint32_t services);
    static int restart(uint32_t services);
    static int restartCameras();  // the camera program and the restreamer
    static int stopServices();    // the managed services

    // Script names of the bits set, in order.
    static std::vector<std::string> scripts(uint32_t services);
};
