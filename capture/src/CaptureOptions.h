// The camera program's command line; its defaults come from the settings store.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "network/URLParser.h"
#include "settings/Settings.h"

struct CaptureOptions {
    bool verbose = false;
    std::string device;  // empty: the first USB camera found
    std::string url;     // RTSP session path
    int port = 554;      // 0 or less: 554
    int channel = 3;     // encoder channel
    std::string codec;
    uint32_t minBitrate = 0;  // kbit/s
    uint32_t maxBitrate = 0;  // kbit/s
    bool abr = false;
    std::string inputFmt;  // V4L2 fourcc text
    uint32_t fps = 30;
    int pixelSize = 2;  // accepted, not used
    int padding = 1;    // row alignment given to the MJPEG decoder
};

// The defaults: the camera settings and the camera URL's port and path.
CaptureOptions capture_defaults(const CameraSettings& camera, const URL& url);

// Registers the options on app, writing into options (which holds the defaults).
void add_capture_options(CLI::App& app, CaptureOptions& options);
