#include "DataChannelHandlers.h"

#include <cstring>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "Globals.h"
#include "UdpProxies.h"
#include "core/FileLock.h"
#include "settings/Defaults.h"
#include "vornapp/Logger.h"

namespace {

std::string shown(const rtc::binary& message) {
    // The explicit size keeps zero bytes in the string, but logMessage() prints it with %s, so the
    // logged text ends at the first one. The forwarded message is not affected.
    return std::string(reinterpret_cast<const char*>(message.data()), message.size());
}

void logMessage(const std::string& id, const std::string& text) {
    vornapp::Logger::log(1, "DataChannel: %s from '%s' -> %s", "onMessage", id.c_str(), text.c_str());
}

// A JSON number or boolean as int32: integers as they are, fractions truncated (and clamped, so
// that a huge value cannot overflow the conversion).
int32_t asInt32(const nlohmann::json& value) {
    if (value.is_number_float()) {
        double d = value.get<double>();
        // Both int32 limits are exact as doubles, so the comparisons are too: 3e9 gives
        // 2147483647, and 1500.9 passes both tests and becomes 1500.
        if (d >= static_cast<double>(std::numeric_limits<int32_t>::max()))
            return std::numeric_limits<int32_t>::max();
        if (d <= static_cast<double>(std::numeric_limits<int32_t>::min()))
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(d);
    }
    // true gives 1 and false 0. A string, null, array or object throws, which makes
    // bitrate_channel_handler() drop the whole report.
    return value.get<int32_t>();
}

}  // namespace

void joystick_channel_handler(const rtc::binary& message) {
    // Without a proxy the message is dropped silently.
    if (rc_override_client)
        rc_override_client->send(message.data(), message.size());
}

void joystick_channel_handler(const std::string& message) {
    if (rc_override_client)
        rc_override_client->send(message.data(), message.size());
}

void telemetry_channel_handler(const std::string& id, const rtc::binary& message) {
    logMessage(id, shown(message));
    if (telemetryProxy)
        telemetryProxy->sendTo(message.data(), message.size());
}

void telemetry_channel_handler(const std::string& id, const std::string& message) {
    logMessage(id, message);
    if (telemetryProxy)
        telemetryProxy->sendTo(message.data(), message.size());
}

void bitrate_channel_handler(const std::string& id, const rtc::binary& message) {
    // Binary messages on this channel are only logged; reports are taken from text messages alone.
    logMessage(id, shown(message));
}

void bitrate_channel_handler(const std::string& id, const std::string& message) {
    logMessage(id, message);
    try {
        nlohmann::json report = nlohmann::json::parse(message);
        // Both keys must be present, and further keys are ignored. Text that is not JSON has
        // already thrown in parse() and ends in the handler below.
        if (!report.is_object() || !report.contains("available") || !report.contains("incoming")) {
            vornapp::Logger::log(4, "json missing 'available' or 'incoming'");
            return;
        }
        AdaptiveBitrateController::BitrateInfoData data{1, asInt32(report["available"]),
                                                        asInt32(report["incoming"])};
        bitrateController.addBitrate(AdaptiveBitrateController::BitrateInfo(data));
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "Bitrate report dropped: %s", e.what());
    }
}

void telemetryOnRecvCallback(const uint8_t* data, int length) {
    // Rejecting lengths of zero or less also protects the cast to size_t below, which would turn
    // -1 into a huge size.
    if (clientsManager.empty() || length <= 0)
        return;
    clientsManager.forEach([&](const std::string&, const std::shared_ptr<Client>& client) {
        auto it = client->dataChannels.find("telemetry");
        // This return leaves only the visitor, so the walk continues with the next client.
        if (it == client->dataChannels.end() || !it->second->isOpen())
            return;
        // One viewer's failing send must not keep the datagram from the others.
        try {
            it->second->send(reinterpret_cast<const std::byte*>(data), static_cast<size_t>(length));
        } catch (const std::exception& e) {
            vornapp::Logger::log(4, "%s", e.what());
        }
    });
}

void abr_result_writer(const AdaptiveBitrateController::BitrateInfo& info) {
    try {
        FileLock lock(vornapp::Defaults::abr_file_lock, 100, 10);
        std::vector<uint8_t> record(sizeof(AdaptiveBitrateController::BitrateInfoData));
        std::memcpy(record.data(), &info.data, record.size());
        // Must follow the copy, which would otherwise overwrite the switch with the first byte of
        // the controller's data.
        record[0] = cameraAbrEnabled;
        lock.writeToFile(record);
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "%s", e.what());
    }
}
