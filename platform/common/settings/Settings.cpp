#include "settings/Settings.h"

#include <strings.h>

#include <cstdio>

CameraSettings::Resolution CameraSettings::Resolution::fromPreset(const std::string& preset) {
    if (preset == "480p")
        return {640, 480};
    if (preset == "1080p")
        return {1920, 1080};
    int w = 0, h = 0;
    if (std::sscanf(preset.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 7680 && h <= 4320)
        return {w, h};
    return {1280, 720};
}

std::string CameraSettings::codecTypeToStr(CodecType codec) {
    return codec == H265 ? "H265" : "H264";
}

CameraSettings::CodecType CameraSettings::strToCodecType(const std::string& text) {
    const char* t = text.c_str();
    return strcasecmp(t, "h264") == 0 || strcasecmp(t, "avc") == 0 ? H264 : H265;
}
