#include "modem/SimModem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/Errors.h"
#include "core/FileLock.h"
#include "core/FileUtil.h"
#include "core/Root.h"
#include "settings/JsonTake.h"

using nlohmann::json;
using vornapp::detail::take;

namespace {

constexpr int kLockAttempts = 100;
constexpr int kLockDelayMs = 10;

// A signal value that may be null ("not measured").
template <typename T>
void take_measured(const json& j, const char* key, std::optional<T>& field) {
    auto it = j.find(key);
    if (it == j.end())
        return;
    if (it->is_null())
        field.reset();
    else
        field = it->get<T>();
}

SimModemState state_from_json(const json& j) {
    SimModemState s;
    if (!j.is_object())
        throw vornapp::modem_error("simulated modem state is no JSON object");
    take(j, "power", s.power);
    take(j, "selectedSlot", s.selectedSlot);
    if (auto it = j.find("slots"); it != j.end() && it->is_array()) {
        s.slots.clear();
        for (const auto& e : *it) {
            SimModemSlot slot;
            take(e, "card", slot.card);
            take(e, "power", slot.power);
            take(e, "errorCode", slot.errorCode);
            s.slots.push_back(slot);
        }
    }
    take(j, "network", s.network);
    take(j, "data", s.data);
    take(j, "autoconnect", s.autoconnect);
    take(j, "roaming", s.roaming);
    take(j, "refuseAutoconnect", s.refuseAutoconnect);
    if (auto it = j.find("signal"); it != j.end() && it->is_object()) {
        take(*it, "radioInterface", s.signal.radioInterface);
        take(*it, "rssi", s.signal.rssi);
        take_measured(*it, "sinr", s.signal.sinr);
        take_measured(*it, "rsrq", s.signal.rsrq);
        take_measured(*it, "rsrp", s.signal.rsrp);
    }
    take(j, "fail", s.fail);
    return s;
}

template <typename T>
json measured(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

json state_to_json(const SimModemState& s) {
    json slots = json::array();
    for (const auto& slot : s.slots)
        slots.push_back({{"card", slot.card}, {"power", slot.power}, {"errorCode", slot.errorCode}});
    return {{"power", s.power},
            {"selectedSlot", s.selectedSlot},
            {"slots", slots},
            {"network", s.network},
            {"data", s.data},
            {"autoconnect", s.autoconnect},
            {"roaming", s.roaming},
            {"refuseAutoconnect", s.refuseAutoconnect},
            {"signal",
             {{"radioInterface", s.signal.radioInterface},
              {"rssi", s.signal.rssi},
              {"sinr", measured(s.signal.sinr)},
              {"rsrq", measured(s.signal.rsrq)},
              {"rsrp", measured(s.signal.rsrp)}}},
            {"fail", s.fail}};
}

// The device's state file under its lock; throws when there is no simulated device.
FileLock lock_device(const std::string& device) {
    const std::string path = SimModem::statePath(device);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw vornapp::modem_error("no modem at '" + device + "': " + std::strerror(errno));
    return FileLock(path, kLockAttempts, kLockDelayMs);
}

SimModemState read_locked(FileLock& lock, const std::string& device) {
    const std::string text = lock.readFromFile();
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
        throw vornapp::modem_error("simulated modem '" + device + "': state is no JSON");
    try {
        return state_from_json(doc);
    } catch (const json::exception& e) {
        throw vornapp::modem_error("simulated modem '" + device + "': " + e.what());
    }
}

void write_locked(FileLock& lock, const std::string& device, const SimModemState& state) {
    if (!lock.writeToFile(state_to_json(state).dump(2) + "\n"))
        throw vornapp::modem_error("simulated modem '" + device + "': state not written");
}

void append_journal(const std::string& device, const std::string& line) {
    const std::string path = SimModem::journalPath(device);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw vornapp::modem_error("simulated modem journal '" + path + "': " + std::strerror(errno));
    const std::string text = line + "\n";
    const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(text.size()))
        throw vornapp::modem_error("simulated modem journal '" + path + "' not written");
}

bool valid_slot(const SimModemState& s, int slot) {
    return slot >= 1 && slot <= static_cast<int>(s.slots.size());
}

}  // namespace

int SimModemState::registrationState() const {
    if (!power || !valid_slot(*this, selectedSlot))
        return 0;
    const SimModemSlot& slot = slots[selectedSlot - 1];
    return slot.card == 1 && slot.power ? network : 0;
}

int SimModemState::connectionStatus() const {
    return registrationState() == 1 && autoconnect == 1 && data ? 2 : 1;
}

SimModem::SimModem(std::string device) : m_device(std::move(device)) {
    lock_device(m_device);  // only to see that the device is there
}

std::string SimModem::statePath(const std::string& device) {
    return vornapp::root_path(device);
}

std::string SimModem::journalPath(const std::string& device) {
    return statePath(device) + ".journal";
}

bool SimModem::create(const std::string& device, const SimModemState& state) {
    if (!vornapp::write_file_atomic(statePath(device), state_to_json(state).dump(2) + "\n"))
        return false;
    return vornapp::write_file_atomic(journalPath(device), "");
}

SimModemState SimModem::read(const std::string& device) {
    FileLock lock = lock_device(device);
    return read_locked(lock, device);
}

void SimModem::update(const std::string& device, const std::function<void(SimModemState&)>& change) {
    FileLock lock = lock_device(device);
    SimModemState state = read_locked(lock, device);
    change(state);
    write_locked(lock, device, state);
}

std::vector<std::string> SimModem::journal(const std::string& device) {
    std::vector<std::string> lines;
    std::istringstream in(vornapp::read_file(journalPath(device)).value_or(""));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void SimModem::transact(const std::string& request, const std::function<bool(SimModemState&)>& body) {
    FileLock lock = lock_device(m_device);
    append_journal(m_device, request);
    SimModemState state = read_locked(lock, m_device);
    const std::string name = request.substr(0, request.find(' '));
    if (std::find(state.fail.begin(), state.fail.end(), name) != state.fail.end())
        throw vornapp::modem_error(name + ": simulated modem failure");
    if (body(state))
        write_locked(lock, m_device, state);
}

ServingSystem SimModem::getServingSystem() {
    ServingSystem out;
    transact("getServingSystem", [&](SimModemState& s) {
        out.registrationState = s.registrationState();
        const bool registered = out.registrationState == 1;
        out.psAttachState = registered ? 1 : 2;
        if (registered)
            out.radioInterfaces.push_back(s.signal.radioInterface);
        return false;
    });
    return out;
}

int SimModem::connectionStatus() {
    int status = 1;
    transact("connectionStatus", [&](SimModemState& s) {
        status = s.connectionStatus();
        return false;
    });
    return status;
}

SignalStrengthInfo SimModem::getSignalStrength() {
    SignalStrengthInfo out;
    transact("getSignalStrength", [&](SimModemState& s) {
        if (s.registrationState() == 1)
            out = s.signal;
        return false;
    });
    return out;
}

SignalInfo SimModem::getSignalInfo() {
    SignalInfo out;
    std::memset(&out, 0, sizeof(out));
    transact("getSignalInfo", [&](SimModemState& s) {
        if (s.registrationState() != 1)
            return false;
        const SignalStrengthInfo& sig = s.signal;
        switch (sig.radioInterface) {
            case 1:
                out.cdma.present = 1;
                out.cdma.rssi = sig.rssi;
                break;
            case 2:
                out.hdr.present = 1;
                out.hdr.rssi = sig.rssi;
                break;
            case 4:
                out.gsm.present = 1;
                out.gsm.rssi = sig.rssi;
                break;
            case 5:
                out.wcdma.present = 1;
                out.wcdma.rssi = sig.rssi;
                break;
            case 8:  // the LTE block carries a SINR, so it is there only when one is measured
                if (sig.sinr) {
                    out.lte.present = 1;
                    out.lte.rssi = sig.rssi;
                    out.lte.rsrq = sig.rsrq.value_or(0);
                    out.lte.rsrp = sig.rsrp.value_or(0);
                    out.lte.sinr = *sig.sinr;
                }
                break;
            case 9:
                out.tdscdma.present = 1;
                out.tdscdma.rssi = sig.rssi;
                if (sig.sinr) {
                    out.tdscdma.extendedPresent = 1;
                    out.tdscdma.sinr = static_cast<int32_t>(std::lround(*sig.sinr));
                }
                break;
            case 12:
                if (sig.sinr) {
                    out.nr5g.present = 1;
                    out.nr5g.rsrp = sig.rsrp.value_or(0);
                    out.nr5g.sinr = *sig.sinr;
                }
                if (sig.rsrq) {
                    out.nr5g.rsrqPresent = 1;
                    out.nr5g.rsrq = *sig.rsrq;
                }
                break;
            default:
                break;
        }
        return false;
    });
    return out;
}

std::vector<CardStatus> SimModem::getCardStatus() {
    std::vector<CardStatus> out;
    transact("getCardStatus", [&](SimModemState& s) {
        for (const auto& slot : s.slots)
            out.push_back({slot.card, slot.card == 2 ? slot.errorCode : 0});
        return false;
    });
    return out;
}

bool SimModem::uimPowerOffSim(int slot) {
    bool ok = false;
    transact("uimPowerOffSim " + std::to_string(slot), [&](SimModemState& s) {
        ok = valid_slot(s, slot);
        if (ok)
            s.slots[slot - 1].power = false;
        return ok;
    });
    return ok;
}

bool SimModem::uimPowerOnSim(int slot) {
    bool ok = false;
    transact("uimPowerOnSim " + std::to_string(slot), [&](SimModemState& s) {
        ok = valid_slot(s, slot) && s.slots[slot - 1].card != 0;  // no card: nothing to power
        if (ok)
            s.slots[slot - 1].power = true;
        return ok;
    });
    return ok;
}

AutoconnectSettings SimModem::autoconnectSettings() {
    AutoconnectSettings out;
    transact("autoconnectSettings", [&](SimModemState& s) {
        out = {s.autoconnect, s.roaming};
        return false;
    });
    return out;
}

bool SimModem::stopAutoconnect() {
    return setAutoconnect(false, "stopAutoconnect");
}

bool SimModem::startAutoconnect() {
    return setAutoconnect(true, "startAutoconnect");
}

bool SimModem::setAutoconnect(bool enabled, const char* request) {
    bool ok = false;
    transact(request, [&](SimModemState& s) {
        ok = !s.refuseAutoconnect;
        if (ok)
            s.autoconnect = enabled ? 1 : 0;
        return ok;
    });
    return ok;
}

bool SimModem::setOnline(bool online) {
    transact(std::string("setPowerState ") + (online ? "1" : "0"), [&](SimModemState& s) {
        s.power = online;
        return true;
    });
    return true;
}
