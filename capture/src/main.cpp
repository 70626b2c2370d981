// vornapp-capture: captures the camera, encodes it and serves it over RTSP, following the bitrate
// record of the WebRTC streamer when started with --abr.
#include <ctime>
#include <memory>
#include <stdexcept>

#include "BitrateRule.h"
#include "CaptureOptions.h"
#include "FrameConverter.h"
#include "Venc.h"
#include "bitrate/AdaptiveBitrateListener.h"
#include "camera/V4L2Device.h"
#include "camera/V4L2DeviceScanner.h"
#include "rockit/mpi.h"
#include "rtsp_server.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

namespace {

// Microseconds from a clock that wall-clock changes do not move. The seconds are widened to 64
// bits before multiplying; 2.5 s gives 2000000 + 500000 = 2500000.
uint64_t monotonic_usec() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// The camera URL's port and path; port 554 and "/usb/0" when it does not parse.
URL camera_url(const std::string& text) {
    if (auto url = URLParser::parse_url(text))
        return *url;
    vornapp::Logger::log(3, "Wrong camera URL: %s", text.c_str());
    URL url;
    url.scheme = "rtsp";
    url.host = "127.0.0.1";
    url.port = 554;
    url.path = "/usb/0";
    return url;
}

// A path given by the user is returned without a scan. An empty result means that no USB camera
// was found, and run() must check for it.
std::string select_device(const std::string& device) {
    if (!device.empty())
        return device;
    auto usb = V4L2DeviceScanner::find_devices_bus("usb", V4L2DeviceScanner::scan_devices());
    return usb.empty() ? std::string() : usb.front().path;
}

// What the encoder is fed from the camera's fourcc.
struct InputLayout {
    uint32_t pixelFormat;
    // Sizes the frame block: at 640 x 480, 2 bytes per pixel make 614400 bytes.
    uint32_t bytesPerPixel;
};

// For MJPG this describes the decoder's planar output, not the camera's data. A fourcc not listed
// falls through to YUYV; run() refuses unsupported ones later.
InputLayout input_layout(const std::string& fourcc) {
    if (fourcc == "BGR3")
        return {RK_PIXFMT_BGR888, 3};
    if (fourcc == "MJPG")
        return {RK_PIXFMT_YUV422P, 2};
    return {RK_PIXFMT_YUYV422, 2};
}

// The media platform's objects of a running capture; torn down in the platform's order.
struct Pipeline {
    int32_t channel = -1;
    // The flags and handles start as "not made" and are filled in as run() gets further, so the
    // destructor undoes only the steps that were reached.
    bool sysReady = false;
    MB_POOL pool = MB_INVALID_POOLID;
    MB_BLK block = nullptr;
    bool channelMade = false;
    rtsp_server* server = nullptr;
    rtsp_session* session = nullptr;

    // Runs on early returns and exceptions too. The block goes back before its pool is destroyed,
    // the channel stops receiving before it is destroyed, and the system exit comes last because
    // the calls above it still need the platform.
    ~Pipeline() {
        if (block != nullptr)
            RK_MPI_MB_ReleaseMB(block);
        if (pool != MB_INVALID_POOLID)
            RK_MPI_MB_DestroyPool(pool);
        if (channelMade) {
            RK_MPI_VENC_StopRecvFrame(channel);
            RK_MPI_VENC_DestroyChn(channel);
        }
        if (server != nullptr)
            rtsp_destroy_server(server);
        if (sysReady)
            RK_MPI_SYS_Exit();
    }
};

// Captures, converts, encodes and serves until the read error limit; 0 then.
int capture_loop(V4L2Device& device, Pipeline& p, const InputLayout& layout, uint32_t width, uint32_t height,
                 uint64_t blockSize, MjpegDecoder* decoder, unsigned long errorLimit) {
    // One block serves all frames, so its address is looked up once.
    auto* blockAddr = static_cast<uint8_t*>(RK_MPI_MB_Handle2VirAddr(p.block));
    VencPack pack{};
    // stream points at pack, so the encoder's answer is read from pack below, and pack must live
    // as long as stream.
    VencStream stream{&pack, 1, 0};
    unsigned long errors = 0;
    uint32_t frameNumber = 0;
    double fps = 0.0;
    for (;;) {
        // Failed reads use up a number too, so timeRef has gaps where frames were skipped.
        uint32_t number = frameNumber++;
        uint64_t t0 = monotonic_usec();
        uint8_t* data = nullptr;
        size_t length = 0;
        // A failed read ends the pass early: nothing is encoded, and the RTSP server's events wait
        // for the next good read.
        if (device.read_frame(&data, &length) < 0) {
            ++errors;
            vornapp::Logger::log(1, "skipped capture frame: %llu, errors: %lu (%lu)",
                                 static_cast<unsigned long long>(t0), errors, errorLimit);
            if (errors >= errorLimit) {
                vornapp::Logger::log(5, "too much errors, exiting...");
                return 0;
            }
            continue;
        }
        // An empty or oversize frame leaves the block's previous image, which is encoded again.
        if (data != nullptr && length > 0 && length <= blockSize) {
            // A null decoder means YUYV input. The decoder's result is not checked: when it
            // refuses a JPEG, the block still holds the earlier image and that is encoded again.
            if (decoder != nullptr)
                decoder->decode_mjpeg_frame(data, length, blockAddr);
            else
                copy_yuyv_frame(data, length, blockAddr);
        }

        VideoFrameInfo frame{};
        frame.mbBlk = p.block;
        frame.width = frame.virWidth = width;
        frame.height = frame.virHeight = height;
        frame.pixelFormat = layout.pixelFormat;
        frame.timeRef = number;
        // t0 was taken before the read, so the time stamp marks the start of the pass, not the
        // arrival of the frame.
        frame.pts = t0;
        RK_MPI_VENC_SendFrame(p.channel, &frame, -1);
        // Set on each pass because the same stream object is handed to the encoder again.
        stream.packCount = 1;
        if (RK_MPI_VENC_GetStream(p.channel, &stream, -1) == RK_SUCCESS) {
            // fps still holds the previous pass's figure here, and 0.00 on the first.
            vornapp::Logger::log(1, "len = %u PTS = %llu fps = %.2f", static_cast<unsigned>(pack.len),
                                 static_cast<unsigned long long>(pack.pts), fps);
            // The packet's memory belongs to the encoder's stream, so it must be sent before
            // ReleaseStream gives it back.
            rtsp_tx_video(p.session, RK_MPI_MB_Handle2VirAddr(pack.mbBlk), static_cast<int>(pack.len),
                          pack.pts);
            rtsp_do_event(p.server);
            uint64_t now = monotonic_usec();
            // The time covers reading, converting, encoding and sending: 40000 microseconds give
            // 25 fps. The test avoids a division by zero.
            fps = now > t0 ? 1000000.0 / static_cast<double>(now - t0) : 0.0;
            int32_t ret = RK_MPI_VENC_ReleaseStream(p.channel, &stream);
            if (ret != RK_SUCCESS)
                vornapp::Logger::log(4, "RK_MPI_VENC_ReleaseStream fail %x", static_cast<unsigned>(ret));
        } else {
            // Without a packet the server still gets its turn, so clients are handled all the
            // same.
            rtsp_do_event(p.server);
        }
        // A pass that read a frame clears the count, so the limit applies to failures in a row.
        errors = 0;
    }
}

// Sets things up in order of need: options, logger, listener, camera, platform, frame block, RTSP
// server, encoder, decoder, then the loop. A failed step logs and returns 1, or throws to main.
// Locals are destroyed in reverse, so the Pipeline is torn down before the camera device and the
// listener.
int run(int argc, char** argv) {
    auto& params = vornapp::Globals::m_parameters;
    const CameraSettings camera = params->cameraSettings();
    const URL url = camera_url(params->camUrl());
    URLParser::print_url(url);

    CLI::App app{"Allowed options"};
    CaptureOptions o = capture_defaults(params->cameraSettings(), url);
    add_capture_options(app, o);
    // The macro returns from run() on --help or a bad option, so nothing below has started by
    // then.
    CLI11_PARSE(app, argc, argv);

    params->init();
    const LoggerSettings logger = params->loggerSettings();
    vornapp::Logger::init_cleanup("vornapp-capture", "", 1, o.verbose ? 0 : logger.level, logger.maxSize,
                                  logger.maxFiles);

    AdaptiveBitrateListener listener;
    if (o.abr) {
        // The callback captures these copies by value and so holds no reference to the options.
        const int32_t channel = o.channel;
        const uint32_t minKbps = o.minBitrate, maxKbps = o.maxBitrate;
        listener.onCalculated([=](AdaptiveBitrateController::BitrateInfo& info) {
            apply_abr_bitrate(channel, minKbps, maxKbps, info.data);
        });
        listener.startListen();
    }

    const std::string path = select_device(o.device);
    if (path.empty()) {
        vornapp::Logger::log(5, "USB devices not found!");
        return 1;
    }
    vornapp::Logger::log(2, "Selected device path: %s", path.c_str());

    // Both codec ids below come from this one flag, so the RTSP session and the encoder agree; any
    // codec other than H264 selects H.265.
    const bool h264 = CameraSettings::strToCodecType(o.codec) == CameraSettings::H264;
    const int rtspCodec = h264 ? RTSP_CODEC_ID_VIDEO_H264 : RTSP_CODEC_ID_VIDEO_H265;
    const uint32_t encoderType = h264 ? RK_CODEC_H264 : RK_CODEC_H265;
    const CameraSettings::Resolution wanted = CameraSettings::Resolution::fromPreset(camera.preset);

    V4L2Device device(path);
    std::vector<VideoFormat> formats = device.get_formats_extended(o.inputFmt);
    if (formats.empty())
        throw std::runtime_error(o.inputFmt + " format not found");
    // A reference into formats, which must therefore stay unchanged while format is in use.
    const VideoFormat& format = formats.front();
    vornapp::Logger::log(2, "Format: %s - %s", V4L2Device::fourcc_to_string(format.fourcc).c_str(),
                         format.description.c_str());
    FrameSize want;
    want.type = FrameSize::kDiscrete;
    want.width = static_cast<uint32_t>(wanted.width);
    want.height = static_cast<uint32_t>(wanted.height);
    // The size found here, not the preset's, sets the capture, the block, the encoder and the
    // decoder, which must all agree.
    const FrameSize size = V4L2Device::find_compability(format.frame_sizes, want, 30);
    vornapp::Logger::log(2, "Size: %d x %d", static_cast<int>(size.width), static_cast<int>(size.height));
    if (device.init_capture(size.width, size.height, format.fourcc, o.fps) != 0) {
        vornapp::Logger::log(4, "V4L2 capture init fail!");
        return 1;
    }

    Pipeline p;
    p.channel = o.channel;
    if (RK_MPI_SYS_Init() != RK_SUCCESS) {
        vornapp::Logger::log(4, "rk mpi sys init fail!");
        return 1;
    }
    p.sysReady = true;

    const InputLayout layout = input_layout(o.inputFmt);
    // Widened first so that the product is computed in 64 bits; 1920 x 1080 x 2 is 4147200 bytes.
    const uint64_t blockSize = uint64_t{size.width} * size.height * layout.bytesPerPixel;
    MbPoolConfig poolConfig{};
    poolConfig.blockSize = blockSize;
    poolConfig.blockCount = 1;
    p.pool = RK_MPI_MB_CreatePool(&poolConfig);
    // The pool is stored in p before a block is requested, so a failure to get the block still
    // destroys the pool.
    if (p.pool == MB_INVALID_POOLID || (p.block = RK_MPI_MB_GetMB(p.pool, blockSize, true)) == nullptr) {
        vornapp::Logger::log(4, "frame block of %llu bytes cannot be made",
                             static_cast<unsigned long long>(blockSize));
        return 1;
    }
    vornapp::Logger::log(1, "Create Pool success!");

    p.server = rtsp_create_server(o.port);
    if (p.server == nullptr) {
        vornapp::Logger::log(5, "RTSP server cannot listen on port %d", o.port > 0 ? o.port : 554);
        return 1;
    }
    p.session = rtsp_new_session(p.server, o.url.c_str());
    if (p.session == nullptr || rtsp_set_video(p.session, rtspCodec, nullptr, 0) != 0) {
        vornapp::Logger::log(5, "RTSP session %s cannot be made", o.url.c_str());
        return 1;
    }
    rtsp_video_clock_sync(p.session, rtsp_monotonic_usec(), rtsp_ntp_usec());

    // Encoding starts at the maximum, the same rate that the rule gives for a record that is not
    // valid.
    int32_t ret = venc_init(p.channel, size.width, size.height, static_cast<uint32_t>(blockSize),
                            layout.pixelFormat, encoderType, o.maxBitrate);
    if (ret != RK_SUCCESS) {
        vornapp::Logger::log(5, "video encoder init fail: %d", static_cast<int>(ret));
        return 1;
    }
    p.channelMade = true;
    vornapp::Logger::log(1, "init success");

    std::unique_ptr<MjpegDecoder> decoder;
    // For YUYV the pointer stays null, which tells capture_loop to copy instead of decode.
    if (o.inputFmt == "MJPG") {
        decoder = std::make_unique<MjpegDecoder>(static_cast<int>(size.width), static_cast<int>(size.height),
                                                 o.padding, blockSize);
        if (!decoder->ready()) {
            vornapp::Logger::log(5, "JPEG decoder init fail");
            return 1;
        }
    } else if (o.inputFmt != "YUYV") {
        vornapp::Logger::log(5, "Input format %s is not supported: use YUYV or MJPG", o.inputFmt.c_str());
        return 1;
    }

    // Five times the stored frame rate, so 30 allows 150 failed reads in a row; --fps does not
    // alter it.
    const unsigned long errorLimit = 5ul * camera.fps;
    int rc = capture_loop(device, p, layout, size.width, size.height, blockSize, decoder.get(), errorLimit);
    // Called while p still exists, because the callback sets the rate of p's channel.
    listener.stopListen();
    return rc;
}

}  // namespace

// A std::exception from run(), such as the one for a missing format, ends as a log line and exit
// code 1.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "Error: %s", e.what());
        return 1;
    }
}
