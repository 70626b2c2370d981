#include "bitrate/AdaptiveBitrateListener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "settings/Defaults.h"
#include "vornapp/Logger.h"

namespace {

// Writes of one record come as a burst of events; they are taken together.
constexpr int kSettleMs = 10;

}  // namespace

AdaptiveBitrateListener::AdaptiveBitrateListener()
    : AdaptiveBitrateListener(vornapp::Defaults::abr_file_lock) {}

AdaptiveBitrateListener::AdaptiveBitrateListener(std::string path) : path_(std::move(path)) {}

AdaptiveBitrateListener::~AdaptiveBitrateListener() {
    stopListen();
}

void AdaptiveBitrateListener::onCalculated(Callback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
}

BitrateInfoData AdaptiveBitrateListener::last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_.data;
}

bool AdaptiveBitrateListener::startListen() {
    if (thread_.joinable())
        return true;
    std::filesystem::path file(path_);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    int ifd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (ifd < 0 || inotify_add_watch(ifd, file.parent_path().c_str(), IN_MODIFY | IN_MOVED_TO) < 0) {
        vornapp::Logger::log(4, "bitrate listener: cannot watch %s: %s", file.parent_path().c_str(),
                             std::strerror(errno));
        if (ifd >= 0)
            close(ifd);
        return false;
    }
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        close(ifd);
        return false;
    }
    thread_ = std::thread(&AdaptiveBitrateListener::run, this, ifd, stopFd_);
    return true;
}

void AdaptiveBitrateListener::stopListen() {
    if (!thread_.joinable())
        return;
    uint64_t one = 1;
    if (write(stopFd_, &one, sizeof(one)) < 0) {
        // the eventfd cannot be full after one write; nothing to do
    }
    thread_.join();
    close(stopFd_);
    stopFd_ = -1;
}

void AdaptiveBitrateListener::notify() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (callback_)
        callback_(last_);
}

void AdaptiveBitrateListener::run(int inotifyFd, int stopFd) {
    const std::string name = std::filesystem::path(path_).filename().string();
    std::error_code ec;
    if (std::filesystem::exists(path_, ec))
        notify();
    alignas(inotify_event) char buf[4096];
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            break;
        bool changed = false;
        // Read until the burst is over.
        do {
            ssize_t n;
            while ((n = read(inotifyFd, buf, sizeof(buf))) > 0) {
                for (char* p = buf; p < buf + n;) {
                    auto* ev = reinterpret_cast<inotify_event*>(p);
                    if (ev->len > 0 && name == ev->name)
                        changed = true;
                    p += sizeof(inotify_event) + ev->len;
                }
            }
            pollfd settle = {inotifyFd, POLLIN, 0};
            r = poll(&settle, 1, kSettleMs);
        } while (r > 0);
        if (changed)
            notify();
    }
    close(inotifyFd);
}
