// The external-module thread's SIM decisions: whether the SIM cards are powered, with the forced
// SIM's countdown and the RC power switch, and which slot the module routes to the modem.
#pragma once

#include <cstdint>

#include "i2c/ExternalModuleSIMCtlI.h"

struct SimPowerInputs {
    uint8_t forcedSim;        // the record's: 0 automatic, n only SIM n
    uint8_t powerSimEnable;   // the record's RC power switch position
    uint64_t countdown;       // the settings': seconds before a forced SIM is powered
    uint8_t powerSimChannel;  // the settings': 0 no RC power switch
    uint64_t elapsed;         // whole seconds since the initial record was written
};

struct SimPowerDecision {
    bool simPower;
    uint64_t countdownRemaining;
};

// While a forced SIM's countdown runs the power stays as it was, else it is on; with the RC
// power switch configured it follows the switch in both cases.
SimPowerDecision decide_sim_power(bool current, const SimPowerInputs& in);

class SimChoice {
  public:
    using SimMap = vornapp::i2c::ExternalModuleSIMCtlI::SimMap;

    SimChoice();

    // Forced: only the forced SIM, and only while powered. Automatic: the preferred SIM when
    // inserted, else the other when inserted. A no-data report in automatic mode makes the other
    // SIM the preferred one from the next call on; true then, so that the report is cleared.
    bool select(uint8_t forcedSim, bool simPower, bool noData);

    SimMap& sims() { return m_sims; }
    const SimMap& sims() const { return m_sims; }
    int preferred() const { return m_preferred; }

  private:
    SimMap m_sims;
    int m_preferred = 1;
};
