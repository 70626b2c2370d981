#include "LocalUpdater.h"

#include "RunCommand.h"
#include "Updater.h"
#include "UpdaterPaths.h"
#include "core/Root.h"
#include "vornapp/Logger.h"

void LocalUpdaterI::setState(uint8_t state) {
    // The lock keeps the updater alive for the length of the call; once it is gone, nothing
    // happens.
    if (auto updater = m_updater.lock())
        updater->setState(state);
}

MTDWrapper::MTDWrapper(std::string device, std::string image, const std::shared_ptr<Updater>& updater)
    : LocalUpdaterI(updater),
      m_device(std::move(device)),
      m_image(std::move(image)),
      m_tool(vornapp::root_path(UpdaterPaths::mtdTool)) {}

int MTDWrapper::erase_all() {
    return run_command({m_tool, "erase", m_device});
}

int MTDWrapper::write_firmware() {
    return run_command({m_tool, "write", m_image, m_device});
}

int MTDWrapper::update() {
    setState(UpdaterState::Erasing);
    if (erase_all() != 0) {
        vornapp::Logger::log(4, "Update error on erase_all()");
        setState(UpdaterState::Error);
        return 3;
    }
    setState(UpdaterState::Writing);
    if (write_firmware() != 0) {
        vornapp::Logger::log(4, "Update error on write_firmware()\n");
        setState(UpdaterState::Error);
        return 4;
    }
    setState(UpdaterState::Done);
    return 0;
}
