// Raw-IP mode of the modem's network interface: the qmi_wwan driver's attribute
// /sys/class/net/<interface>/qmi/raw_ip ("Y" or "N") under the root. On a simulated board the
// simulator lays out a plain file there; the driver's rule that the mode changes only while the
// link is down is kept here too, so both boards refuse alike.
#pragma once

#include <string>

// True when the interface is in raw-IP mode; false when it is not, or has no such attribute.
bool check_raw_ip(const std::string& interface);

// Switches the interface to raw-IP mode: 0 on success, a negative errno value on failure (-EBUSY
// while the link is up, -EINVAL for a name that is no interface name, -ENOENT without attribute).
int set_raw_ip(const std::string& interface);

// The attribute's path for an interface.
std::string raw_ip_path(const std::string& interface);
