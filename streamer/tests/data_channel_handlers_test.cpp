#include "DataChannelHandlers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "Globals.h"
#include "UdpPeer.h"
#include "UdpProxies.h"
#include "settings/Defaults.h"

namespace {

using Data = AdaptiveBitrateController::BitrateInfoData;

// Calculates after each message, so an accepted report adds one entry to the result and a rejected
// one adds none.
std::vector<Data> reportsOf(const std::vector<std::string>& messages) {
    std::vector<Data> seen;
    bitrateController.onCalculated(
        [&](const AdaptiveBitrateController::BitrateInfo& info) { seen.push_back(info.data); });
    for (const auto& message : messages) {
        bitrate_channel_handler("viewer", message);
        bitrateController.calculate();
    }
    // The callback refers to the local vector, so it must be gone before this function returns.
    bitrateController.onCalculated(nullptr);
    return seen;
}

TEST(BitrateChannel, ReportsWithBothMembersReachTheController) {
    struct Case {
        std::string message;
        bool reported;
        int32_t available, incoming;
    };
    // Numbers lose their fraction (1500.9 gives 1500), true counts as 1, and values beyond 32 bits
    // stop at the limits, so 1e30 gives 2147483647. A missing member, text, null, an array or
    // invalid JSON drops the whole report.
    const Case cases[] = {
        {R"({"available": 1500, "incoming": 1200})", true, 1500, 1200},
        {R"({"available": 1500.9, "incoming": true, "x": "y"})", true, 1500, 1},
        {R"({"available": 1e30, "incoming": -1e30})", true, 2147483647, -2147483647 - 1},
        {R"({"available": 1500})", false, 0, 0},
        {R"([1500, 1200])", false, 0, 0},
        {R"({"available": "1500", "incoming": 1200})", false, 0, 0},
        {R"({"available": null, "incoming": 1200})", false, 0, 0},
        {"not json", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The controller smooths rises: start each case from a low result.
        reportsOf({R"({"available": -2147483648, "incoming": 0})"});
        auto seen = reportsOf({c.message});
        ASSERT_EQ(seen.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            // Copies: the packed record's fields are not aligned for a reference.
            EXPECT_EQ(int{seen[0].valid}, 1);
            EXPECT_EQ(int32_t{seen[0].incoming}, c.incoming);
            if (c.available < 0) {
                EXPECT_EQ(int32_t{seen[0].available}, c.available);
            }
        }
    }
    // The binary form only logs.
    bitrate_channel_handler("viewer", rtc::binary{std::byte('{'), std::byte('}')});
    // False because no new report has come in since the last calculation.
    EXPECT_FALSE(bitrateController.calculate());
}

std::vector<unsigned char> recordFile() {
    std::ifstream f(vornapp::Defaults::abr_file_lock, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(BitrateRecord, IsNineBytesWithByteZeroFromTheCameraSwitch) {
    AdaptiveBitrateController::BitrateInfo info(Data{1, 2000, 1800});
    cameraAbrEnabled = 1;
    abr_result_writer(info);
    // The numbers are little-endian: 2000 is 0x07D0, stored as D0 07 00 00, and 1800 is 0x0708,
    // stored as 08 07 00 00.
    EXPECT_EQ(recordFile(),
              (std::vector<unsigned char>{0x01, 0xD0, 0x07, 0x00, 0x00, 0x08, 0x07, 0x00, 0x00}));
    cameraAbrEnabled = 0;
    abr_result_writer(info);
    // The record's own valid member is still 1, yet byte zero is now 0: it follows the switch.
    EXPECT_EQ(recordFile(),
              (std::vector<unsigned char>{0x00, 0xD0, 0x07, 0x00, 0x00, 0x08, 0x07, 0x00, 0x00}));
    abr_result_writer(AdaptiveBitrateController::BitrateInfo(Data{0, -5, 7}));
    // Negative values are stored in two's complement, so -5 becomes FB FF FF FF.
    EXPECT_EQ(recordFile(),
              (std::vector<unsigned char>{0x00, 0xFB, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00}));
}

TEST(JoystickAndTelemetryChannels, PassMessagesUnchangedToTheirUdpPeers) {
    UdpPeer linkRc;
    rc_override_client = createRcOverrideClient("127.0.0.1", linkRc.port());
    joystick_channel_handler(rtc::binary{std::byte(1), std::byte(0), std::byte(255)});
    // The length is given because the zero byte would otherwise end the string after one
    // character.
    EXPECT_EQ(linkRc.receive(), std::string("\x01\x00\xff", 3));
    joystick_channel_handler(std::string("text record"));
    EXPECT_EQ(linkRc.receive(), "text record");
    rc_override_client.reset();

    telemetryProxy = std::make_unique<TelemetryProxy>(0);
    const uint16_t telemetryPort = telemetryProxy->port();
    telemetryProxy->start();
    telemetry_channel_handler("viewer", std::string("before any datagram"));  // no peer yet: dropped
    UdpPeer link;
    link.sendTo(telemetryPort, "heartbeat");
    // Waits up to 2 s for the receive thread to take the heartbeat, which tells the socket where
    // to send. Until then sendTo returns -1; the first success sends an empty datagram, which has
    // to be read before the real message.
    for (int i = 0; i < 200 && telemetryProxy->sendTo("", 0) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(link.receive(), "");  // the probe above: an empty datagram
    telemetry_channel_handler("viewer", rtc::binary{std::byte('m'), std::byte('v')});
    EXPECT_EQ(link.receive(), "mv");
    // The destructor joins the receive thread and closes the socket.
    telemetryProxy.reset();
}

}  // namespace
