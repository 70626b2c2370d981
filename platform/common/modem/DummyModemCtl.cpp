#include "modem/DummyModemCtl.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "network/InterfaceName.h"

DummyModemCtl::DummyModemCtl(std::string interface) : m_interface(std::move(interface)) {}

bool DummyModemCtl::linkRunning() const {
    if (!vornapp::detail::valid_interface_name(m_interface))
        return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq req{};
    std::memcpy(req.ifr_name, m_interface.data(), m_interface.size());
    const bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    ::close(fd);
    return ok && (req.ifr_flags & IFF_UP) && (req.ifr_flags & IFF_RUNNING);
}

ServingSystem DummyModemCtl::getServingSystem() {
    ServingSystem out;
    const bool up = linkRunning();
    out.registrationState = up ? 1 : 0;
    out.psAttachState = up ? 1 : 2;
    return out;
}

int DummyModemCtl::connectionStatus() {
    return linkRunning() ? 2 : 1;
}

SignalStrengthInfo DummyModemCtl::getSignalStrength() {
    return {};
}

SignalInfo DummyModemCtl::getSignalInfo() {
    SignalInfo out;
    std::memset(&out, 0, sizeof(out));
    return out;
}

std::vector<CardStatus> DummyModemCtl::getCardStatus() {
    return {};
}

bool DummyModemCtl::uimPowerOffSim(int) {
    return false;
}

bool DummyModemCtl::uimPowerOnSim(int) {
    return false;
}

AutoconnectSettings DummyModemCtl::autoconnectSettings() {
    return {1, 0};
}

bool DummyModemCtl::stopAutoconnect() {
    return true;
}

bool DummyModemCtl::startAutoconnect() {
    return true;
}

bool DummyModemCtl::setOnline(bool) {
    return true;
}
