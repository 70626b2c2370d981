// The status screen's display step: SIM cards, the record's texts and activity bits, the forced
// SIM's countdown and the modem's signal.
#pragma once

#include <cstdint>
#include <vector>

#include "ConnectState.h"
#include "i2c/ExternalModuleSIMCtlI.h"
#include "i2c/Ssd1306CtlI.h"
#include "module/ExternalModule.h"

// The network type of a radio interface in the modem's numbering; "none" for any other value.
vornapp::i2c::NetworkInfo::Type radio_interface_to_network_type(int radioInterface);

// The SINR values the screen is given, in order (the last one shows): the signal strength's, or
// -120 dB when it has none, then each that the signal information holds.
std::vector<double> sinr_updates(const SignalStrengthInfo& strength, const SignalInfo& info);

void update_display(vornapp::i2c::Ssd1306CtlI& screen,
                    const vornapp::i2c::ExternalModuleSIMCtlI::SimMap& sims,
                    const vornapp::ExternalModuleData& record, uint64_t countdownRemaining,
                    ConnectState& state);
