// The first USB camera's format lines: a camera with a YUYV format, and one without.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CameraReports.h"

namespace {

FrameSize size(uint32_t width, uint32_t height) {
    FrameSize s;
    s.width = width;
    s.height = height;
    s.fps = {30, 15};
    return s;
}

TEST(FirstYuyvFormat, PrintsTheFormatAndItsSizeOrSaysThereIsNone) {
    const VideoFormat yuyv{V4L2Device::fourcc_from_string("YUYV"),
                           "YUYV 4:2:2",
                           {size(320, 240), size(640, 480), size(1280, 720)}};
    const struct {
        std::vector<VideoFormat> formats;
        std::string printed;
    } cases[] = {
        {{yuyv}, "Format: YUYV - YUYV 4:2:2\n  Size: 640x480\n"},
        {{}, "No YUYV format found\n"},  // nothing after the device path to describe
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        print_first_yuyv_format(c.formats);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

}  // namespace
