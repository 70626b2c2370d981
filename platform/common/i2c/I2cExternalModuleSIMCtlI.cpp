#include "i2c/ExternalModuleSIMCtlI.h"

#include "vornapp/Logger.h"

namespace vornapp::i2c {

std::shared_ptr<ModuleController> ExternalModuleSIMCtlI::_ctl;

namespace {

bool no_control(const char* call) {
    Logger::log(4, "external module: %s without a module control", call);
    return false;
}

}  // namespace

bool ExternalModuleSIMCtlI::setSwVersion(const vornapp::FirmwareVersion& version) {
    if (!_ctl)
        return no_control("setSwVersion");
    return _ctl->setVersion(version);
}

bool ExternalModuleSIMCtlI::getSimInserted(SimMap& sims) {
    if (!_ctl)
        return no_control("getSimInserted");
    auto cards = _ctl->cards();
    if (!cards)
        return false;
    for (auto& [slot, state] : sims)
        state.inserted = (slot == 1 || slot == 2) && (*cards >> (slot - 1) & 1);
    return true;
}

bool ExternalModuleSIMCtlI::setSimSelected(const SimMap& sims) {
    if (!_ctl)
        return no_control("setSimSelected");
    int chosen = 0;
    for (const auto& [slot, state] : sims) {
        if (!state.selected)
            continue;
        if (chosen != 0 || (slot != 1 && slot != 2)) {
            Logger::log(4, "external module: cannot route SIM %d%s", slot, chosen ? " beside another" : "");
            return false;
        }
        chosen = slot;
    }
    return _ctl->select(static_cast<uint8_t>(chosen));
}

}  // namespace vornapp::i2c
