/*
 * Maps a writer's state and a blink phase to one LED call and carries it out. update_led picks the
 * table and its phase by the state source, led_call looks up the colour or preset, and apply
 * passes it to the control. The lookup has no side effects; show() alone touches the LED and flips
 * the phase.
 */
#include "LedStep.h"

namespace {

constexpr LedCall kOff{LedCall::Color, 0, 0, 0};

// The off half is dark unless a second call is given, as the updater's two-colour states do.
LedCall blink(bool phase, LedCall on, LedCall off = kOff) {
    return phase ? on : off;
}

LedCall link_client(uint8_t state, bool phase) {
    switch (state) {
        case 0:  // INIT
            return {LedCall::PresetA};
        case 1:  // BIND
            return blink(phase, {LedCall::Color, 15, 0, 15});
        case 2:  // AUTH
            return blink(phase, {LedCall::Color, 15, 15, 0});
        case 3:  // CONNECTED
            return {LedCall::PresetC};
        case 4:  // RESET
            return blink(phase, {LedCall::Color, 15, 15, 15});
        default:
            return kOff;
    }
}

LedCall updater(uint8_t state, bool phase) {
    switch (state) {
        case 0:  // done
            return {LedCall::PresetB};
        case 1:  // checking
            return blink(phase, {LedCall::PresetA}, {LedCall::PresetC});
        case 2:  // erasing
            return blink(phase, {LedCall::PresetD}, {LedCall::PresetA});
        case 3:  // writing
            return blink(phase, {LedCall::PresetD});
        case 4:  // downloading
            return blink(phase, {LedCall::PresetD}, {LedCall::PresetC});
        case 254:  // error
            return {LedCall::PresetA};
        default:
            return kOff;
    }
}

// Has no default, so a new kind in LedCall needs its own case here or it would do nothing.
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
    if (stateSource == kUpdater)
        show(LedTable::Updater, state, m_updaterPhase);
    else if (stateSource == kLinkClient)
        show(LedTable::LinkClient, state, m_linkPhase);
}

// The phase flips for steady states too, so a blink can start on either half: after one CONNECTED
// call from a fresh start, BIND begins dark. If the control is gone or the call throws, the phase
// stays as it was.
void LedStep::show(LedTable table, uint8_t state, bool& phase) {
    std::shared_ptr<RGBLedCtl> led = m_led.lock();
    if (!led)
        return;
    apply(*led, led_call(table, state, phase));
    phase = !phase;
}
