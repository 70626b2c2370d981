// The SIM calls of the external module, on the module controller in the static holder _ctl
// (Manager::makeCtl(2)). The module routes the selected slot's card to the modem and powers it;
// no selected slot routes none. Slots are 1 and 2.
#pragma once

#include <memory>
#include <unordered_map>

#include "i2c/ModuleController.h"
#include "module/FirmwareVersion.h"

namespace vornapp::i2c {

class ExternalModuleSIMCtlI {
  public:
    struct SimCardState {
        bool inserted;
        bool selected;
    };
    using SimMap = std::unordered_map<int, SimCardState>;

    static std::shared_ptr<ModuleController> _ctl;

    // Each call: false when there is no control or the module fails (logged); nothing else changes.
    static bool setSwVersion(const vornapp::FirmwareVersion& version);
    // Sets every entry's inserted flag from the module (false for a slot it does not have).
    static bool getSimInserted(SimMap& sims);
    // Routes the one selected entry's slot, or none; more than one selected entry, or a selected
    // slot the module does not have, is refused.
    static bool setSimSelected(const SimMap& sims);
};

}  // namespace vornapp::i2c
