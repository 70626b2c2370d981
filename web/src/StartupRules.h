// What the web server does to the unit once at start.
#pragma once

#include <cstdint>
#include <string>

class Parameters;

// "<ssid>-<suffix in upper-case hex, at least four digits>", cut to 31 characters.
std::string unique_ssid(const std::string& ssid, int suffix);

// A Wi-Fi network name equal to the default gains the unit's IMEI suffix and is saved; any other
// name stays. Gives whether the name was changed.
bool make_default_ssid_unique(Parameters& store, uint64_t imei);

// "chmod -R 755" on the root's /opt, as an argument vector.
void open_opt_permissions();
