/*
 * Turns a writer's state into one LED call and carries it out. led_call picks the state table and
 * keeps no memory, so the same table, state and phase give the same call; the memory is the two
 * phases in LedStep. update_led chooses table and phase together, and show reads the phase,
 * applies the call and only then flips it.
 */
#include "LedStep.h"

namespace {

constexpr LedCall kOff{LedCall::Color, 0, 0, 0};

LedCall blink(bool phase, LedCall on, LedCall off = kOff) {
    return phase ? on : off;
}

LedCall link_client(uint8_t state, bool phase) {
    switch (state) {
        case INIT:
            return {LedCall::PresetA};
        case BIND:
            return blink(phase, {LedCall::Color, 15, 0, 15});
        case AUTH:
            return blink(phase, {LedCall::Color, 15, 15, 0});
        case CONNECTED:
            return {LedCall::PresetC};
        case RESET:
            return blink(phase, {LedCall::Color, 15, 15, 15});
        default:
            return kOff;
    }
}

LedCall updater(uint8_t state, bool phase) {
    using vornapp::UpdaterState;
    switch (state) {
        case UpdaterState::Done:
            return {LedCall::PresetB};
        case UpdaterState::Checking:
            return blink(phase, {LedCall::PresetA}, {LedCall::PresetC});
        case UpdaterState::Erasing:
            return blink(phase, {LedCall::PresetD}, {LedCall::PresetA});
        // With no second call given, the other half is kOff. A new LedStep starts the updater's
        // phase at false, so Writing begins dark and lights on the second call.
        case UpdaterState::Writing:
            return blink(phase, {LedCall::PresetD});
        case UpdaterState::Downloading:
            return blink(phase, {LedCall::PresetD}, {LedCall::PresetC});
        case UpdaterState::Error:
            return {LedCall::PresetA};
        default:
            return kOff;
    }
}

void apply(RGBLedCtl& led, const LedCall& call) {
    switch (call.kind) {
        case LedCall::Color:
            led.setColor(call.red, call.green, call.blue);
            break;
        case LedCall::PresetA:
            led.presetA();
            break;
        case LedCall::PresetB:
            led.presetB();
            break;
        case LedCall::PresetC:
            led.presetC();
            break;
        case LedCall::PresetD:
            led.presetD();
            break;
    }
}

}  // namespace

LedCall led_call(LedTable table, uint8_t state, bool phase) {
    return table == LedTable::LinkClient ? link_client(state, phase) : updater(state, phase);
}

void LedStep::update_led(uint8_t stateSource, uint8_t state) {
    if (stateSource == static_cast<uint8_t>(vornapp::StateSource::Updater))
        show(LedTable::Updater, state, m_updaterPhase);
    else if (stateSource == static_cast<uint8_t>(vornapp::StateSource::LinkClient))
        show(LedTable::LinkClient, state, m_linkPhase);
}

void LedStep::show(LedTable table, uint8_t state, bool& phase) {
    // The lock keeps the control alive for the whole call. Once the control is gone, the return
    // comes before the flip and the phase stands still.
    std::shared_ptr<RGBLedCtl> led = m_led.lock();
    if (!led)
        return;
    apply(*led, led_call(table, state, phase));
    // Steady states flip it too: after one CONNECTED call from a new LedStep, BIND starts with its
    // dark half.
    phase = !phase;
}
