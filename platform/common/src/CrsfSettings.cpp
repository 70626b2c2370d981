#include "vornapp/CrsfSettings.h"

#include "vornapp/CrsfFrames.h"

uint8_t CrsfSettings::modeToCrsfAddr(int mode) {
    switch (mode) {
        case Receiver:
            return CRSF_ADDRESS_CRSF_RECEIVER;
        case Transmitter:
            return CRSF_ADDRESS_CRSF_TRANSMITTER;
        case FlightController:
        default:
            return CRSF_ADDRESS_FLIGHT_CONTROLLER;
    }
}
