#include "modem/ModemCtlFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/Errors.h"
#include "core/FileLock.h"
#include "core/Sleep.h"
#include "settings/Defaults.h"

namespace vornapp {

std::string imei_text(uint64_t imei) {
    return std::to_string(imei);
}

bool ModemCtlFile::read(ModemCtlData& data) {
    struct stat st;
    if (::stat(Defaults::modem_data_file.c_str(), &st) != 0)
        return false;
    FileLock lock(Defaults::modem_data_file, 100, 10);
    const auto bytes = lock.readBinaryFromFile();
    if (bytes.empty())
        return false;
    if (bytes.size() < sizeof(ModemCtlData))
        throw modem_error("modem data record '" + Defaults::modem_data_file + "' is " +
                          std::to_string(bytes.size()) + " bytes, not " +
                          std::to_string(sizeof(ModemCtlData)));
    ModemCtlData record;
    std::memcpy(&record, bytes.data(), sizeof(record));
    if (record.imei == 0)
        return false;
    data = record;
    return true;
}

void ModemCtlFile::waitForRead(ModemCtlData& data) {
    while (!read(data))
        sleep_ms(200);
}

bool ModemCtlFile::write(const ModemCtlData& data) {
    FileLock lock(Defaults::modem_data_file, 100, 10);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&data);
    return lock.writeToFile(std::vector<uint8_t>(bytes, bytes + sizeof(data)));
}

}  // namespace vornapp
