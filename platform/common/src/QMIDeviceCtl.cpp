/*
 * Puts one modem interface in front of two backends, chosen by the board configuration: a real QMI
 * modem or a simulated one. QMIDeviceCtl picks its backend once, in the constructor, and passes
 * each call on unchanged, so results and exceptions are the backend's own. Power switching stands
 * apart and opens a temporary backend for each call. The board configuration must be set before
 * either is used.
 */
#include "vornapp/QMIDeviceCtl.h"

#include "QmiModem.h"
#include "vornapp/Errors.h"
#include "vornapp/Globals.h"
#include "vornapp/Logger.h"
#include "vornapp/SimModem.h"

namespace {

// An unknown name throws, so a QMIDeviceCtl never exists without a backend.
std::unique_ptr<ModemCtlI> open_backend(const std::string& device) {
    const std::string& backend = vornapp::Globals::m_board_config->modemBackend;
    if (backend == "qmi")
        return std::make_unique<QmiModem>(device);
    if (backend == "sim")
        return std::make_unique<SimModem>(device);
    throw vornapp::modem_error("unknown modem backend '" + backend + "'");
}

}  // namespace

QMIDeviceCtl::QMIDeviceCtl(const std::string& device) : m_backend(open_backend(device)) {}

QMIDeviceCtl::~QMIDeviceCtl() = default;

ServingSystem QMIDeviceCtl::getServingSystem() {
    return m_backend->getServingSystem();
}

int QMIDeviceCtl::connectionStatus() {
    return m_backend->connectionStatus();
}

SignalStrengthInfo QMIDeviceCtl::getSignalStrength() {
    return m_backend->getSignalStrength();
}

SignalInfo QMIDeviceCtl::getSignalInfo() {
    return m_backend->getSignalInfo();
}

std::vector<CardStatus> QMIDeviceCtl::getCardStatus() {
    return m_backend->getCardStatus();
}

bool QMIDeviceCtl::uimPowerOffSim(int slot) {
    return m_backend->uimPowerOffSim(slot);
}

bool QMIDeviceCtl::uimPowerOnSim(int slot) {
    return m_backend->uimPowerOnSim(slot);
}

AutoconnectSettings QMIDeviceCtl::autoconnectSettings() {
    return m_backend->autoconnectSettings();
}

bool QMIDeviceCtl::stopAutoconnect() {
    return m_backend->stopAutoconnect();
}

bool QMIDeviceCtl::startAutoconnect() {
    return m_backend->startAutoconnect();
}

// Needs no open QMIDeviceCtl. False covers a board without a modem, a refusal and any standard
// exception, which is logged here and not passed on.
bool ModemCtlI::setPowerState(bool on) {
    const BoardConfig& board = *vornapp::Globals::m_board_config;
    if (board.modemType == BoardConfig::kNoModem)
        return false;
    try {
        if (board.modemBackend == "sim") {
            SimModem(board.modemDevice).setPower(on);
            return true;
        }
        // The temporary modem object is opened, used and closed again within this one statement.
        if (board.modemBackend == "qmi")
            return QmiModem(board.modemDevice).setOnline(on);
        throw vornapp::modem_error("unknown modem backend '" + board.modemBackend + "'");
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "modem power %s: %s", on ? "on" : "off", e.what());
        return false;
    }
}
