// What a settings save body changes, converted whole before anything is set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fclink/CrsfSettings.h"
#include "settings/Parameters.h"
#include "settings/Settings.h"

struct SettingsUpdate {
    // A group missing from the body (or null) stays as stored.
    std::optional<CameraSettings> camera;
    std::optional<WifiSettings> wifi;
    std::optional<StarlinkSettings> starlink;
    std::optional<ExternalModuleSettings> externalModule;
    std::optional<LoggerSettings> logger;
    uint32_t crsfBaud = 0;
    CrsfSettings::CrsfMode crsfMode = CrsfSettings::CrsfMode::RX;
    uint32_t mavBaud = 0;

    // Parses and converts the body; throws a standard exception (the JSON library's,
    // std::invalid_argument for a body nested too deep, or std::out_of_range for a number that
    // does not fit) for a body that does not convert.
    // "crsfBaud" and "mavBaud" take numbers (a fraction is cut off) and booleans; "crsfMode" a
    // string; all three are required.
    static SettingsUpdate fromBody(const std::string& body);

    // The setters, in the store's order; nothing is saved.
    void applyTo(Parameters& store) const;
};
