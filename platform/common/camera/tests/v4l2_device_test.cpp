// Camera access: frame-size choice, the formats' JSON, the kernel side's refusals, and the replay
// camera that the board configuration selects.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "camera/V4L2Device.h"
#include "camera/V4L2DeviceScanner.h"

namespace fs = std::filesystem;

namespace {

// Each test process has a unit root of its own; its board configuration names the replay camera.
std::string root() {
    const char* dir = std::getenv("VORNAPP_ROOT");
    return dir != nullptr ? dir : "";
}

// Enough of a JPEG for its size: SOI, an APP0 segment, a baseline frame header of 64 x 48, then
// the text standing for the rest of the image.
std::string jpeg(const std::string& tag) {
    const char head[] = "\xff\xd8\xff\xe0\x00\x04xx\xff\xc0\x00\x0b\x08\x00\x30\x00\x40\x01\x01\x11\x00";
    return std::string(head, sizeof(head) - 1) + tag;
}

std::string tag_of(const std::string& frame) {
    return frame == "<error>" ? frame : frame.substr(jpeg("").size());
}

class ReplayCameraTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        fs::create_directories(root() + "/opt/vornapp");
        std::ofstream(root() + "/opt/vornapp/board.json")
            << R"({"cameraBackend": "replay", "cameraReplayPath": ")" << root() << R"(/frames"})";
        fs::create_directories(root() + "/frames");
        std::ofstream(root() + "/frames/0001.jpg") << jpeg("first");
        std::ofstream(root() + "/frames/0002.jpg") << jpeg("second");
        std::ofstream(root() + "/frames/notes.txt") << "not a frame";
    }
};

std::string read_text(V4L2Device& device) {
    uint8_t* data = nullptr;
    size_t length = 0;
    if (device.read_frame(&data, &length) < 0)
        return "<error>";
    return std::string(reinterpret_cast<char*>(data), length);
}

TEST_F(ReplayCameraTest, ListedAsUsbCameraWithItsFormats) {
    std::vector<DeviceInfo> usb =
        V4L2DeviceScanner::find_devices_bus("usb", V4L2DeviceScanner::scan_devices());
    ASSERT_FALSE(usb.empty());
    EXPECT_EQ(usb[0].path, "/dev/video0");
    EXPECT_TRUE(V4L2DeviceScanner::find_devices_bus("platform", usb).empty());

    V4L2Device device(usb[0]);
    std::vector<VideoFormat> all = device.get_formats_extended();
    ASSERT_EQ(all.size(), 2u);
    std::vector<VideoFormat> mjpg = device.get_formats_extended("MJPG");
    ASSERT_EQ(mjpg.size(), 1u);
    ASSERT_EQ(mjpg[0].frame_sizes.size(), 1u) << "the size of the frames";
    EXPECT_EQ(mjpg[0].frame_sizes[0].width, 64u);
    EXPECT_EQ(mjpg[0].frame_sizes[0].height, 48u);
    EXPECT_EQ(device.get_formats_extended("YUYV").size(), 1u);
    EXPECT_TRUE(device.get_formats_extended("BGR3").empty());
}

TEST_F(ReplayCameraTest, PlaysTheJpegFolderInOrderAndFailsWhenAFrameIsGone) {
    V4L2Device device("/dev/video0");
    ASSERT_EQ(device.init_capture(64, 48, V4L2_PIX_FMT_MJPEG, 120), 0);
    EXPECT_EQ(tag_of(read_text(device)), "first");
    EXPECT_EQ(tag_of(read_text(device)), "second");
    EXPECT_EQ(tag_of(read_text(device)), "first");
    fs::remove(root() + "/frames/0002.jpg");
    EXPECT_EQ(read_text(device), "<error>");
    std::ofstream(root() + "/frames/0002.jpg") << jpeg("second");
    EXPECT_EQ(tag_of(read_text(device)), "first");
}

TEST_F(ReplayCameraTest, MakesMovingYuyvFramesOfTheSizeAskedFor) {
    V4L2Device device("/dev/video0");
    ASSERT_EQ(device.init_capture(320, 240, V4L2_PIX_FMT_YUYV, 120), 0);
    std::string a = read_text(device), b = read_text(device);
    EXPECT_EQ(a.size(), 320u * 240 * 2);
    EXPECT_EQ(b.size(), a.size());
    EXPECT_NE(a, b);
}

TEST_F(ReplayCameraTest, RefusesSizesAndFormatsItDoesNotOffer) {
    V4L2Device device("/dev/video0");
    uint8_t* data = nullptr;
    size_t length = 0;
    EXPECT_LT(device.read_frame(&data, &length), 0) << "not started";
    EXPECT_EQ(device.init_capture(100, 100, V4L2_PIX_FMT_YUYV, 30), -1);
    EXPECT_EQ(device.init_capture(1280, 720, V4L2_PIX_FMT_MJPEG, 30), -1);
    EXPECT_EQ(device.init_capture(64, 48, V4L2Device::fourcc_from_string("BGR3"), 30), -1);
    EXPECT_LT(device.read_frame(&data, &length), 0);
}

TEST_F(ReplayCameraTest, CsiFormatsComeFromTheReplaySide) {
    std::vector<VideoFormat> csi = V4L2Device::get_csi_formats_extended();
    ASSERT_EQ(csi.size(), 1u);
    EXPECT_EQ(V4L2Device::fourcc_to_string(csi[0].fourcc), "NV12");
}

TEST(KernelDevice, OtherPathsThanTheReplayCameraMustBeRealDevices) {
    EXPECT_THROW(V4L2Device("/dev/no-such-camera"), std::runtime_error);
    EXPECT_THROW(V4L2Device("/dev/null"), std::runtime_error);
}

FrameSize size(uint32_t w, uint32_t h, std::vector<uint32_t> fps = {}) {
    FrameSize s;
    s.width = w;
    s.height = h;
    s.fps = std::move(fps);
    return s;
}

TEST(FindCompability, PicksTheBestSizeTheCameraOffers) {
    const std::vector<FrameSize> offered = {size(640, 480, {30, 15}), size(1280, 720, {15}),
                                            size(1920, 1080, {30}), size(1280, 720, {30})};
    struct Case {
        uint32_t w, h, fps, wantW, wantH;
        std::vector<uint32_t> wantFps;
    } cases[] = {
        {1920, 1080, 30, 1920, 1080, {30}},  // exact
        {1280, 720, 30, 1280, 720, {30}},    // the entry that has the rate
        {1280, 720, 60, 1280, 720, {15}},    // same size, other rate: the first such
        {1600, 900, 30, 1280, 720, {15}},    // largest that fits inside
        {320, 200, 30, 640, 480, {30, 15}},  // nothing fits: the smallest
    };
    for (const auto& c : cases) {
        FrameSize got = V4L2Device::find_compability(offered, size(c.w, c.h), c.fps);
        EXPECT_EQ(got.width, c.wantW) << c.w << "x" << c.h << "@" << c.fps;
        EXPECT_EQ(got.height, c.wantH) << c.w << "x" << c.h << "@" << c.fps;
        EXPECT_EQ(got.fps, c.wantFps) << c.w << "x" << c.h << "@" << c.fps;
    }
    FrameSize none = V4L2Device::find_compability({}, size(800, 600), 30);
    EXPECT_EQ(none.width, 800u);

    FrameSize range = size(1920, 1080);
    range.type = FrameSize::kStepwise;
    range.min_width = 160;
    range.min_height = 120;
    range.step_width = 8;
    range.step_height = 8;
    FrameSize fitted = V4L2Device::find_compability({range}, size(1283, 725), 30);
    EXPECT_EQ(fitted.type, FrameSize::kDiscrete);
    EXPECT_EQ(fitted.width, 1280u);
    EXPECT_EQ(fitted.height, 720u);
    fitted = V4L2Device::find_compability({range}, size(4000, 100), 30);
    EXPECT_EQ(fitted.width, 1920u);
    EXPECT_EQ(fitted.height, 120u);
}

TEST(FormatsToJson, ListsFormatsSizesAndOptionallyRates) {
    std::vector<VideoFormat> formats = {{V4L2_PIX_FMT_MJPEG, "Motion-JPEG", {size(1280, 720, {30, 15})}}};
    nlohmann::json plain = V4L2Device::formats_to_json(formats, false);
    EXPECT_EQ(
        plain,
        nlohmann::json::parse(
            R"([{"fourcc":"MJPG","description":"Motion-JPEG","frameSizes":[{"width":1280,"height":720}]}])"));
    nlohmann::json rates = V4L2Device::formats_to_json(formats, true);
    EXPECT_EQ(rates[0]["frameSizes"][0]["fps"], nlohmann::json::parse("[30,15]"));
    EXPECT_EQ(V4L2Device::formats_to_json({}, true), nlohmann::json::array());
}

TEST(Fourcc, TextAndCodeRoundTrip) {
    EXPECT_EQ(V4L2Device::fourcc_from_string("YUYV"), V4L2_PIX_FMT_YUYV);
    EXPECT_EQ(V4L2Device::fourcc_to_string(V4L2_PIX_FMT_MJPEG), "MJPG");
    EXPECT_EQ(V4L2Device::fourcc_to_string(V4L2Device::fourcc_from_string("Y8")), "Y8  ");
}

}  // namespace
