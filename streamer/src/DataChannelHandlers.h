// What the streamer does with the messages of a viewer's three data channels, and the two
// callbacks that feed them: the telemetry proxy's receive callback and the bitrate writer.
#pragma once

#include <cstdint>
#include <string>

#include <rtc/rtc.hpp>

#include "bitrate/AdaptiveBitrateController.h"

// "joystick": every message, unchanged, as one datagram to the link client's RC port.
void joystick_channel_handler(const rtc::binary& message);
void joystick_channel_handler(const std::string& message);

// "telemetry": every message, unchanged, to the sender of the proxy's last datagram.
void telemetry_channel_handler(const std::string& id, const rtc::binary& message);
void telemetry_channel_handler(const std::string& id, const std::string& message);

// "bitrate": a JSON report {"available": kbit/s, "incoming": kbit/s} for the bitrate controller.
void bitrate_channel_handler(const std::string& id, const rtc::binary& message);
void bitrate_channel_handler(const std::string& id, const std::string& message);

// Each telemetry datagram to every client's open "telemetry" channel, whatever its state.
void telemetryOnRecvCallback(const uint8_t* data, int length);

// Writes the controller's result as the 9-byte bitrate record, byte 0 the camera's ABR switch.
void abr_result_writer(const AdaptiveBitrateController::BitrateInfo& info);
