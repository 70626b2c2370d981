#include "network/RawIp.h"

#include <cerrno>
#include <filesystem>

#include "Netns.h"
#include "core/FileUtil.h"
#include "core/Root.h"

namespace {

class RawIp : public NetnsTest {
  protected:
    void SetUp() override {
        NetnsTest::SetUp();
        if (IsSkipped())
            return;
        run("ip link add wwan0 type veth peer name wwan0-peer");
        ASSERT_TRUE(vornapp::write_file_atomic(raw_ip_path("wwan0"), "N\n"));  // as the driver shows it
    }
};

TEST_F(RawIp, ChangesOnlyWhileTheLinkIsDown) {
    EXPECT_FALSE(check_raw_ip("wwan0"));

    run("ip link set wwan0 up");
    EXPECT_EQ(set_raw_ip("wwan0"), -EBUSY);
    EXPECT_FALSE(check_raw_ip("wwan0"));
    EXPECT_EQ(*vornapp::read_file(raw_ip_path("wwan0")), "N\n");

    run("ip link set wwan0 down");
    EXPECT_EQ(set_raw_ip("wwan0"), 0);
    EXPECT_TRUE(check_raw_ip("wwan0"));
}

TEST_F(RawIp, InterfacesWithoutTheAttributeOrNoNameAreRefused) {
    // A real interface that is no modem interface: no attribute, and none is made.
    run("ip link add eth9 type veth peer name eth9-peer");
    EXPECT_FALSE(check_raw_ip("eth9"));
    EXPECT_EQ(set_raw_ip("eth9"), -ENOENT);
    EXPECT_FALSE(std::filesystem::exists(raw_ip_path("eth9")));
    EXPECT_EQ(set_raw_ip("wwan7"), -ENODEV);

    // Names that would lead the path elsewhere never reach the file system.
    ASSERT_TRUE(vornapp::write_file_atomic(vornapp::root_path("/sys/class/x/qmi/raw_ip"), "Y\n"));
    for (const char* name : {"", "..", ".", "../x", "wwan0/../..", "a b", "wwan0:1", "sixteen-chars-xx"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(check_raw_ip(name));
        EXPECT_EQ(set_raw_ip(name), -EINVAL);
    }
}

}  // namespace
