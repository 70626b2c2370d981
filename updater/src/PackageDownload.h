// Download of an update package and its digest sidecar, with libcurl straight to disk.
#pragma once

#include <string>

// Downloads url to path and url + ".md5" to path + ".md5"; throws vornapp::update_error with the
// failed download's text ("Cannot get update package (wget)", "Cannot get md5 file (wget)") and
// removes what that download wrote. The package may take the free space of its folder, the
// sidecar a few kilobytes.
void download_package(const std::string& url, const std::string& path);
