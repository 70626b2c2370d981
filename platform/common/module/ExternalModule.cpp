#include "module/ExternalModule.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "settings/Defaults.h"

namespace vornapp {

ExternalModuleData new_external_module_data() {
    ExternalModuleData data;
    std::memset(&data, 0, sizeof(data));
    data.stateSource = static_cast<uint8_t>(StateSource::None);
    data.state = static_cast<uint8_t>(StateSource::None);
    return data;
}

namespace {

// Runs change on the record under the file's lock and writes it back when change returns true.
template <typename Change>
bool with_record(Change change) {
    const std::string& path = Defaults::external_module_file;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    ExternalModuleData data = new_external_module_data();
    ssize_t n = ::pread(fd, &data, sizeof(data), 0);
    if (n != static_cast<ssize_t>(sizeof(data)))
        data = new_external_module_data();
    bool ok = true;
    if (change(data))
        ok = ::pwrite(fd, &data, sizeof(data), 0) == static_cast<ssize_t>(sizeof(data));
    ::close(fd);
    return ok;
}

// Changes some fields of the record and writes it back.
template <typename Change>
bool modify(Change change) {
    return with_record([&](ExternalModuleData& record) {
        change(record);
        return true;
    });
}

template <size_t N>
void put_text(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

}  // namespace

bool SharedExternalModule::write(const ExternalModuleData& data) {
    return with_record([&](ExternalModuleData& record) {
        record = data;
        return true;
    });
}

bool SharedExternalModule::read(ExternalModuleData& data) {
    return with_record([&](ExternalModuleData& record) {
        data = record;
        return false;
    });
}

bool SharedExternalModule::updateStateStr(const std::string& text) {
    return modify([&](ExternalModuleData& r) { put_text(r.stateStr, text); });
}
bool SharedExternalModule::updateStatusStr(const std::string& text) {
    return modify([&](ExternalModuleData& r) { put_text(r.statusStr, text); });
}
bool SharedExternalModule::updateIdStr(const std::string& text) {
    return modify([&](ExternalModuleData& r) { put_text(r.idStr, text); });
}
bool SharedExternalModule::updateState(StateSource source, uint8_t state) {
    return modify([&](ExternalModuleData& r) {
        r.stateSource = static_cast<uint8_t>(source);
        r.state = state;
    });
}
bool SharedExternalModule::updateDataFc(uint8_t bits) {
    return modify([&](ExternalModuleData& r) { r.dataFc = bits; });
}
bool SharedExternalModule::updateDataNetwork(uint8_t bits) {
    return modify([&](ExternalModuleData& r) { r.dataNetwork = bits; });
}
bool SharedExternalModule::updatePowerSimEnable(uint8_t enable) {
    return modify([&](ExternalModuleData& r) { r.powerSimEnable = enable; });
}
bool SharedExternalModule::updateNoData(uint8_t noData) {
    return modify([&](ExternalModuleData& r) { r.noData = noData; });
}
bool SharedExternalModule::updateForcedSim(uint8_t slot) {
    return modify([&](ExternalModuleData& r) { r.forcedSim = slot; });
}
bool SharedExternalModule::updateCountdown(uint64_t seconds) {
    return modify([&](ExternalModuleData& r) { r.countdown = seconds; });
}

}  // namespace vornapp
