/*
 * Decides SIM power from plain inputs and keeps the slot selection, with the preferred slot
 * remembered between calls.
 */
#include "SimChoice.h"

SimPowerDecision decide_sim_power(bool current, const SimPowerInputs& in) {
    SimPowerDecision out{current, 0};
    // The strict comparison also keeps the unsigned subtraction from wrapping: 30 s with 12
    // elapsed leaves 18, and at 30 the countdown is over.
    const bool counting = in.forcedSim != 0 && in.countdown > in.elapsed;
    if (counting)
        out.countdownRemaining = in.countdown - in.elapsed;
    else
        out.simPower = true;
    if (in.powerSimChannel != 0)
        out.simPower = in.powerSimEnable != 0;
    return out;
}

SimChoice::SimChoice() : m_sims{{1, {false, true}}, {2, {false, false}}} {}

bool SimChoice::select(uint8_t forcedSim, bool simPower, bool noData) {
    if (forcedSim != 0) {
        for (auto& [number, sim] : m_sims)
            sim.selected = number == forcedSim && simPower;
        return false;
    }
    auto& preferred = m_sims.at(m_preferred);
    // Slots are 1 and 2, so 3 minus one gives the other.
    auto& other = m_sims.at(3 - m_preferred);
    preferred.selected = preferred.inserted;
    other.selected = !preferred.inserted && other.inserted;
    if (!noData)
        return false;
    m_preferred = 3 - m_preferred;
    return true;
}
