// The replay camera for hosts without one: plays a folder of JPEG frames (all of one size) as MJPG,
// and makes moving YUYV colour bars at the sizes it lists, paced like a real camera.
#include <linux/videodev2.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "camera/CameraBackend.h"

namespace vornapp::camera {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::vector<uint32_t> kRates = {30, 15};
const std::vector<std::pair<uint32_t, uint32_t>> kYuyvSizes = {
    {320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};

std::vector<fs::path> jpeg_files(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string ext = entry.path().extension().string();
        if (entry.is_regular_file(ec) && (ext == ".jpg" || ext == ".jpeg"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

FrameSize discrete(uint32_t width, uint32_t height) {
    FrameSize size;
    size.width = width;
    size.height = height;
    size.fps = kRates;
    return size;
}

class ReplayCamera : public CameraBackend {
  public:
    explicit ReplayCamera(const BoardCamera& config) : config_(config), info_(replay_device_info(config)) {}

    const DeviceInfo& info() const override { return info_; }

    std::vector<VideoFormat> formats() override {
        std::vector<VideoFormat> formats;
        VideoFormat yuyv{V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", {}};
        for (auto [w, h] : kYuyvSizes)
            yuyv.frame_sizes.push_back(discrete(w, h));
        formats.push_back(yuyv);

        uint32_t w, h;
        if (mjpeg_size(w, h))
            formats.push_back({V4L2_PIX_FMT_MJPEG, "Motion-JPEG", {discrete(w, h)}});
        return formats;
    }

    int init_capture(uint32_t width, uint32_t height, uint32_t fourcc, uint32_t fps) override {
        files_.clear();
        fourcc_ = 0;
        if (fourcc == V4L2_PIX_FMT_MJPEG) {
            uint32_t w, h;
            if (!mjpeg_size(w, h) || w != width || h != height)
                return -1;
            files_ = jpeg_files(config_.frames);
        } else if (fourcc == V4L2_PIX_FMT_YUYV) {
            if (std::find(kYuyvSizes.begin(), kYuyvSizes.end(), std::make_pair(width, height)) ==
                kYuyvSizes.end())
                return -1;
            buffer_.assign(static_cast<size_t>(width) * height * 2, 0);
            make_bars(width);
        } else {
            return -1;
        }
        fourcc_ = fourcc;
        width_ = width;
        height_ = height;
        period_ = std::chrono::microseconds(1000000 / std::clamp<uint32_t>(fps == 0 ? 30 : fps, 1, 120));
        frame_ = 0;
        next_ = Clock::now();
        return 0;
    }

    int read_frame(uint8_t** data, size_t* length) override {
        if (fourcc_ == 0 || data == nullptr || length == nullptr)
            return -1;
        // Frames come at the camera's pace; one that is late is dropped, as a camera does.
        auto now = Clock::now();
        if (now > next_ + period_)
            next_ = now;
        std::this_thread::sleep_until(next_);
        next_ += period_;
        uint64_t n = frame_++;
        if (fourcc_ == V4L2_PIX_FMT_MJPEG) {
            if (!read_file(files_[n % files_.size()], buffer_))
                return -1;
        } else {
            draw_yuyv(n);
        }
        *data = buffer_.data();
        *length = buffer_.size();
        return 0;
    }

  private:
    // The frames' size, from the first frame of the folder.
    bool mjpeg_size(uint32_t& width, uint32_t& height) {
        if (config_.frames.empty())
            return false;
        std::vector<fs::path> files = jpeg_files(config_.frames);
        std::vector<uint8_t> first;
        return !files.empty() && read_file(files.front(), first) &&
               jpeg_size(first.data(), first.size(), width, height);
    }

    static bool read_file(const fs::path& path, std::vector<uint8_t>& out) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        in.seekg(0, std::ios::end);
        std::streamoff size = in.tellg();
        if (size <= 0)
            return false;
        in.seekg(0);
        out.resize(static_cast<size_t>(size));
        return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
    }

    // Eight colour bars (BT.601 YUYV), twice over so that any shift is one copy per row.
    void make_bars(uint32_t width) {
        static const uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                            {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
        uint32_t pairs = width / 2;
        bars_.resize(static_cast<size_t>(pairs) * 2 * 4);
        for (uint32_t i = 0; i < 2 * pairs; ++i) {
            const uint8_t* c = kBars[(i % pairs) * 8 / pairs];
            uint8_t* p = &bars_[static_cast<size_t>(i) * 4];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[0];
            p[3] = c[2];
        }
    }

    void draw_yuyv(uint64_t n) {
        size_t row = static_cast<size_t>(width_) * 2;
        uint32_t pairs = width_ / 2;
        size_t shift = static_cast<size_t>((n * 4) % pairs) * 4;
        for (uint32_t y = 0; y < height_; ++y)
            std::memcpy(&buffer_[y * row], &bars_[shift], row);
        // A white block moving down marks each frame apart from the scroll.
        uint32_t bh = std::max(1u, height_ / 10), top = static_cast<uint32_t>((n * 4) % (height_ - bh + 1));
        for (uint32_t y = top; y < top + bh; ++y)
            for (size_t x = 0; x < row / 4; x += 2)
                buffer_[y * row + x] = 235;
    }

    BoardCamera config_;
    DeviceInfo info_;
    uint32_t fourcc_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<fs::path> files_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> bars_;
    Clock::duration period_{};
    Clock::time_point next_;
    uint64_t frame_ = 0;
};

}  // namespace

std::unique_ptr<CameraBackend> open_replay_camera(const BoardCamera& config) {
    return std::make_unique<ReplayCamera>(config);
}

DeviceInfo replay_device_info(const BoardCamera& config) {
    return {config.device, "Replay Camera", "replay", "usb-replay-1"};
}

std::vector<VideoFormat> replay_csi_formats() {
    VideoFormat nv12{V4L2_PIX_FMT_NV12, "Y/UV 4:2:0", {}};
    for (auto [w, h] : kYuyvSizes)
        nv12.frame_sizes.push_back(discrete(w, h));
    return {nv12};
}

}  // namespace vornapp::camera
