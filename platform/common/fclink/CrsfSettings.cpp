#include "fclink/CrsfSettings.h"

#include <strings.h>

CrsfSettings::CrsfMode CrsfSettings::strToCrsfMode(const std::string& text) {
    return strcasecmp(text.c_str(), "TX") == 0 ? CrsfMode::TX : CrsfMode::RX;
}

std::string CrsfSettings::crsfModeToStr(CrsfMode mode) {
    return mode == CrsfMode::TX ? "TX" : "RX";
}

uint8_t CrsfSettings::modeToCrsfAddr(CrsfMode mode) {
    return mode == CrsfMode::TX ? 0xEE : 0xEC;
}
