#include "BitrateRule.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "Venc.h"
#include "core/FileLock.h"
#include "settings/Defaults.h"
#include "vornapp/Logger.h"

uint32_t abr_bitrate(const BitrateInfoData& info, uint32_t minKbps, uint32_t maxKbps) {
    // std::clamp needs its lower bound not to exceed the upper, so a minimum of 5000 with a
    // maximum of 4000 becomes 4000.
    minKbps = std::min(minKbps, maxKbps);
    uint32_t rate = maxKbps;
    if (info.valid != 0) {
        // As unsigned, -1 becomes 4294967295 and so takes the maximum.
        auto available = static_cast<uint32_t>(info.available);
        if (available < maxKbps)
            rate = static_cast<uint32_t>(available * 0.9);
    }
    return std::clamp(rate, minKbps, maxKbps);
}

void apply_abr_bitrate(int32_t channel, uint32_t minKbps, uint32_t maxKbps, BitrateInfoData& info) {
    try {
        FileLock lock(vornapp::Defaults::abr_file_lock, 100, 10);
        std::vector<uint8_t> data = lock.readBinaryFromFile();
        // Checked before the copy, so a short record leaves info untouched.
        if (data.size() < sizeof(BitrateInfoData)) {
            vornapp::Logger::log(4, "Insufficient data in file: expected %zu bytes, got %zu bytes",
                                 sizeof(BitrateInfoData), data.size());
            return;
        }
        std::memcpy(&info, data.data(), sizeof(BitrateInfoData));
        if (info.valid != 0) {
            vornapp::Logger::log(2, "Successfully read bitrate info:\n");
            vornapp::Logger::log(2, "Available: %d kbps\n", static_cast<int>(info.available));
            vornapp::Logger::log(2, "Incoming: %d kbps\n", static_cast<int>(info.incoming));
        }
        venc_set_bitrate(channel, abr_bitrate(info, minKbps, maxKbps));
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "%s", e.what());
    }
}
