/*
 * Fetches the package and then its digest; a failed package download throws, so the digest is not
 * requested after it.
 */
#include "PackageDownload.h"

#include "UpdaterPaths.h"
#include "restclient-cpp/download.h"
#include "vornapp/Errors.h"
#include "vornapp/Logger.h"

namespace {

void fetch(const std::string& url, const std::string& path, const char* failure) {
    const RestClient::Response response = RestClient::download(url, path);
    // Any 2xx code is a success. Otherwise the log gets the response body with its code, or just
    // the status when the body is empty, as in "HTTP status 404".
    if (response.code >= 200 && response.code < 300)
        return;
    const std::string reason = response.body.empty()
                                   ? "HTTP status " + std::to_string(response.code)
                                   : response.body + " (code " + std::to_string(response.code) + ")";
    vornapp::Logger::log(4, "Download to '%s' failed: %s", path.c_str(), reason.c_str());
    // The texts are those the update server has always been told.
    throw vornapp::update_error(failure);
}

}  // namespace

void download_package(const std::string& url, const std::string& path) {
    fetch(url, path, "Cannot get update package (wget)");
    fetch(url + UpdaterPaths::digestSuffix, path + UpdaterPaths::digestSuffix, "Cannot get md5 file (wget)");
}
