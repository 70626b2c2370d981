#include "PackageDownload.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "UpdaterPaths.h"
#include "core/Errors.h"
#include "restclient-cpp/download.h"
#include "vornapp/Logger.h"

namespace {

// A digest sidecar holds 32 digits, perhaps with a file name and a line end behind them.
constexpr long long kSidecarLimit = 4096;
// A package may take what its file system has free.
constexpr long long kFreeSpace = 0;

// What the file system of path's folder has free for an unprivileged writer; 0 when unknown.
long long free_space(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0)
        return 0;
    // At least one byte, since a limit of 0 means none.
    return std::max<long long>(1, static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize));
}

// Downloads url into a new file at path, at most limit bytes or kFreeSpace; a failed
// download leaves no file behind.
void fetch(const std::string& url, const std::string& path, long long limit, const char* failure) {
    // What an earlier run left there goes first: its room counts as free, and nothing is written
    // through a link in its place.
    ::unlink(path.c_str());
    RestClient::DownloadOptions options;
    options.maxBytes = limit != kFreeSpace ? limit : free_space(path);
    const RestClient::Response response = RestClient::download(url, path, options);
    if (response.code >= 200 && response.code < 300)
        return;
    ::unlink(path.c_str());
    const std::string reason = response.body.empty()
                                   ? "HTTP status " + std::to_string(response.code)
                                   : response.body + " (code " + std::to_string(response.code) + ")";
    vornapp::Logger::log(4, "Download to '%s' failed: %s", path.c_str(), reason.c_str());
    // The texts are those the update server has always been told.
    throw vornapp::update_error(failure);
}

}  // namespace

void download_package(const std::string& url, const std::string& path) {
    fetch(url, path, kFreeSpace, "Cannot get update package (wget)");
    fetch(url + UpdaterPaths::digestSuffix, path + UpdaterPaths::digestSuffix, kSidecarLimit,
          "Cannot get md5 file (wget)");
}
