// The QMI backend without a modem: only its failures can be shown here.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>

#include "core/Errors.h"
#include "core/FileUtil.h"
#include "core/Root.h"
#include "modem/QMIDeviceCtl.h"
#include "settings/Globals.h"

namespace {

class QmiBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& board = *vornapp::Globals::m_board_config;
        board.modemType = 1;
        board.modemBackend = "qmi";
        board.modemDevice = missing;
    }
    const std::string missing = vornapp::root_path("/dev/cdc-wdm0");
};

TEST_F(QmiBackend, MissingDeviceOrNoDeviceIsAModemError) {
    const std::string plain = vornapp::root_path("/tmp/not-a-device");
    ASSERT_TRUE(vornapp::write_file_atomic(plain, "QMI?"));
    for (const std::string& path : {missing, plain}) {
        SCOPED_TRACE(path);
        try {
            QMIDeviceCtl modem(path);
            FAIL() << "opened a control device that is none";
        } catch (const vornapp::modem_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(ModemCtlI::setPowerState(true));  // logged, not thrown
}

TEST_F(QmiBackend, DeviceThatNeverAnswersIsAModemErrorWithinTheTimeout) {
    int controller = -1, device = -1;
    char name[64];
    ASSERT_EQ(openpty(&controller, &device, name, nullptr, nullptr), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(QMIDeviceCtl{name}, vornapp::modem_error);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(60));  // bounded by the request time-out, not a hang
    close(device);
    close(controller);
}

}  // namespace
