#include "modem/QMIDeviceCtl.h"

#include "core/Errors.h"
#include "modem/QmiModem.h"
#include "modem/SimModem.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

namespace {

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

bool ModemCtlI::setPowerState(bool on) {
    const BoardConfig& board = *vornapp::Globals::m_board_config;
    if (board.modemType == BoardConfig::kNoModem)
        return false;
    try {
        return QMIDeviceCtl(board.modemDevice)->setOnline(on);
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "modem power %s: %s", on ? "on" : "off", e.what());
        return false;
    }
}
