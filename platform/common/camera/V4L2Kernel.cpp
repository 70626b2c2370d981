// The kernel's V4L2 devices: capabilities, format enumeration and mmap streaming.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "camera/CameraBackend.h"

namespace vornapp::camera {

namespace {

constexpr int kBufferCount = 4;
constexpr int kFrameTimeoutMs = 2000;

int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

std::string text(const uint8_t* s, size_t n) {
    return std::string(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), n));
}

// Opens path and checks it is a video capture device; the caps are filled in.
int open_capture(const std::string& path, v4l2_capability& cap) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
    std::memset(&cap, 0, sizeof(cap));
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
        int err = errno;
        ::close(fd);
        throw std::runtime_error(path + " is no V4L2 device: " + std::strerror(err));
    }
    return fd;
}

uint32_t device_caps(const v4l2_capability& cap) {
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

std::vector<uint32_t> frame_rates(int fd, uint32_t fourcc, uint32_t width, uint32_t height) {
    std::vector<uint32_t> rates;
    v4l2_frmivalenum ival{};
    ival.pixel_format = fourcc;
    ival.width = width;
    ival.height = height;
    for (ival.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
        if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
            // A range: offer its fastest rate.
            if (ival.stepwise.min.numerator != 0)
                rates.push_back(ival.stepwise.min.denominator / ival.stepwise.min.numerator);
            break;
        }
        if (ival.discrete.numerator != 0)
            rates.push_back(ival.discrete.denominator / ival.discrete.numerator);
    }
    std::sort(rates.rbegin(), rates.rend());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    return rates;
}

std::vector<VideoFormat> enum_formats(int fd, uint32_t bufType) {
    std::vector<VideoFormat> formats;
    v4l2_fmtdesc desc{};
    desc.type = bufType;
    for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        VideoFormat format;
        format.fourcc = desc.pixelformat;
        format.description = text(desc.description, sizeof(desc.description));
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            FrameSize fs;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                fs.width = size.discrete.width;
                fs.height = size.discrete.height;
            } else {
                fs.type =
                    size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? FrameSize::kContinuous : FrameSize::kStepwise;
                fs.width = size.stepwise.max_width;
                fs.height = size.stepwise.max_height;
                fs.min_width = size.stepwise.min_width;
                fs.min_height = size.stepwise.min_height;
                fs.step_width = std::max(1u, size.stepwise.step_width);
                fs.step_height = std::max(1u, size.stepwise.step_height);
            }
            fs.fps = frame_rates(fd, desc.pixelformat, fs.width, fs.height);
            format.frame_sizes.push_back(fs);
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
        }
        formats.push_back(std::move(format));
    }
    return formats;
}

class KernelDevice : public CameraBackend {
  public:
    explicit KernelDevice(const std::string& path) {
        v4l2_capability cap;
        fd_ = open_capture(path, cap);
        if (!(device_caps(cap) & V4L2_CAP_VIDEO_CAPTURE) || !(device_caps(cap) & V4L2_CAP_STREAMING)) {
            ::close(fd_);
            throw std::runtime_error(path + " is no streaming capture device");
        }
        info_ = {path, text(cap.card, sizeof(cap.card)), text(cap.driver, sizeof(cap.driver)),
                 text(cap.bus_info, sizeof(cap.bus_info))};
    }

    ~KernelDevice() override {
        stop();
        ::close(fd_);
    }

    const DeviceInfo& info() const override { return info_; }

    std::vector<VideoFormat> formats() override { return enum_formats(fd_, V4L2_BUF_TYPE_VIDEO_CAPTURE); }

    int init_capture(uint32_t width, uint32_t height, uint32_t fourcc, uint32_t fps) override {
        stop();
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = width;
        fmt.fmt.pix.height = height;
        fmt.fmt.pix.pixelformat = fourcc;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != fourcc)
            return -1;
        if (fps > 0) {
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            parm.parm.capture.timeperframe.numerator = 1;
            parm.parm.capture.timeperframe.denominator = fps;
            xioctl(fd_, VIDIOC_S_PARM, &parm);  // a camera with a fixed rate keeps its own
        }
        v4l2_requestbuffers req{};
        req.count = kBufferCount;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count == 0)
            return -1;
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0)
                return fail_init();
            void* p = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
            if (p == MAP_FAILED)
                return fail_init();
            buffers_.push_back({static_cast<uint8_t*>(p), buf.length});
            if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0)
                return fail_init();
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0)
            return fail_init();
        streaming_ = true;
        return 0;
    }

    int read_frame(uint8_t** data, size_t* length) override {
        if (!streaming_ || data == nullptr || length == nullptr)
            return -1;
        if (held_ >= 0) {  // give the previous frame's buffer back to the driver
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = static_cast<uint32_t>(held_);
            held_ = -1;
            if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0)
                return -1;
        }
        pollfd pfd{fd_, POLLIN, 0};
        int r;
        do {
            r = poll(&pfd, 1, kFrameTimeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r <= 0)
            return -1;
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_DQBUF, &buf) < 0 || buf.index >= buffers_.size())
            return -1;
        held_ = static_cast<int>(buf.index);
        if (buf.flags & V4L2_BUF_FLAG_ERROR)
            return -1;
        *data = buffers_[buf.index].start;
        *length = std::min<size_t>(buf.bytesused, buffers_[buf.index].length);
        return 0;
    }

  private:
    struct Mapped {
        uint8_t* start;
        size_t length;
    };

    int fail_init() {
        stop();
        return -1;
    }

    void stop() {
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        for (auto& b : buffers_)
            munmap(b.start, b.length);
        if (!buffers_.empty()) {
            v4l2_requestbuffers req{};
            req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            req.memory = V4L2_MEMORY_MMAP;
            xioctl(fd_, VIDIOC_REQBUFS, &req);
        }
        buffers_.clear();
        held_ = -1;
    }

    int fd_ = -1;
    DeviceInfo info_;
    std::vector<Mapped> buffers_;
    bool streaming_ = false;
    int held_ = -1;
};

}  // namespace

std::unique_ptr<CameraBackend> open_kernel_device(const std::string& path) {
    return std::make_unique<KernelDevice>(path);
}

std::vector<DeviceInfo> scan_kernel_devices() {
    std::vector<DeviceInfo> devices;
    std::error_code ec;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0)
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        try {
            KernelDevice device(path);
            devices.push_back(device.info());
        } catch (const std::runtime_error&) {
            // metadata nodes and other non-capture devices
        }
    }
    return devices;
}

std::vector<VideoFormat> kernel_formats(const std::string& path) {
    v4l2_capability cap;
    int fd = open_capture(path, cap);
    uint32_t caps = device_caps(cap);
    uint32_t type = (caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) && !(caps & V4L2_CAP_VIDEO_CAPTURE)
                        ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE
                        : V4L2_BUF_TYPE_VIDEO_CAPTURE;
    std::vector<VideoFormat> formats = enum_formats(fd, type);
    ::close(fd);
    return formats;
}

}  // namespace vornapp::camera
