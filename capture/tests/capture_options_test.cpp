// The command line: defaults from the settings and the camera URL, and every option's effect.
#include <gtest/gtest.h>

#include "CaptureOptions.h"

namespace {

// CLI11's vector form of parse takes the arguments last first, hence the reversal; left in order,
// a value would be read before its option. The defaults are in o before the parse, so an option
// missing from args keeps its default.
CaptureOptions parse(std::vector<std::string> args) {
    CameraSettings camera;
    camera.codec = CameraSettings::H265;
    camera.minBitrate = 700;
    camera.maxBitrate = 3000;
    camera.abr = false;
    camera.inputFormat = "YUYV";
    camera.fps = 25;
    URL url{"rtsp", "127.0.0.1", 8554, "/cam/1"};
    CaptureOptions o = capture_defaults(camera, url);
    CLI::App app{"Allowed options"};
    add_capture_options(app, o);
    std::reverse(args.begin(), args.end());
    app.parse(args);
    return o;
}

TEST(CaptureOptions, DefaultsComeFromTheSettingsAndTheCameraUrl) {
    CaptureOptions o = parse({});
    EXPECT_FALSE(o.verbose);
    EXPECT_EQ(o.device, "");
    EXPECT_EQ(o.url, "/cam/1");
    EXPECT_EQ(o.port, 8554);
    // parse sets no channel, pixel size or padding, so 3, 2 and 1 must hold without any input from
    // the test.
    EXPECT_EQ(o.channel, 3);
    EXPECT_EQ(o.codec, "H265");
    EXPECT_EQ(o.minBitrate, 700u);
    EXPECT_EQ(o.maxBitrate, 3000u);
    EXPECT_FALSE(o.abr);
    EXPECT_EQ(o.inputFmt, "YUYV");
    EXPECT_EQ(o.fps, 25u);
    EXPECT_EQ(o.pixelSize, 2);
    EXPECT_EQ(o.padding, 1);
}

TEST(CaptureOptions, EveryOptionIsTaken) {
    // Each value differs from the default checked above, so an option that is accepted but ignored
    // still fails here. -v and --abr are flags and take no value.
    CaptureOptions o = parse(
        {"-v",    "-D",   "/dev/video4",   "-u",  "/usb/0",        "-p",  "554",   "-c",          "5",
         "-C",    "H264", "--min-bitrate", "100", "--max-bitrate", "900", "--abr", "--input-fmt", "MJPG",
         "--fps", "15",   "--pixel-size",  "3",   "--padding",     "4"});
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(o.device, "/dev/video4");
    EXPECT_EQ(o.url, "/usb/0");
    EXPECT_EQ(o.port, 554);
    EXPECT_EQ(o.channel, 5);
    EXPECT_EQ(o.codec, "H264");
    EXPECT_EQ(o.minBitrate, 100u);
    EXPECT_EQ(o.maxBitrate, 900u);
    EXPECT_TRUE(o.abr);
    EXPECT_EQ(o.inputFmt, "MJPG");
    EXPECT_EQ(o.fps, 15u);
    EXPECT_EQ(o.pixelSize, 3);
    EXPECT_EQ(o.padding, 4);
}

TEST(CaptureOptions, BadValuesAreParseErrors) {
    EXPECT_THROW(parse({"-p", "many"}), CLI::ParseError);
    // A negative rate must be refused, not wrapped round to a huge unsigned number.
    EXPECT_THROW(parse({"--fps", "-3"}), CLI::ParseError);
    EXPECT_THROW(parse({"--no-such-option"}), CLI::ParseError);
}

}  // namespace
