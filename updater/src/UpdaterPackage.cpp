// Installation of a package: downloaded, checked against its digest, unpacked into an emptied work
// folder and its overlay copied over the root file system.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "Options.h"
#include "OverlayLinks.h"
#include "PackageDownload.h"
#include "RunCommand.h"
#include "Updater.h"
#include "core/Errors.h"
#include "core/Root.h"
#include "vornapp/Logger.h"

namespace {

void run_or_throw(const std::vector<std::string>& argv, const char* failure) {
    if (run_command(argv) != 0)
        throw vornapp::update_error(failure);
}

// The overlay's entries as a shell's "<dir>/*" gives them: sorted, hidden ones left out.
std::vector<std::string> overlay_entries(const std::string& dir) {
    std::vector<std::string> entries;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            if (entry->d_name[0] != '.')
                entries.push_back(dir + "/" + entry->d_name);
        }
        ::closedir(d);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The unpacked archive beside the package: the package's file name up to its first ".gz" (the
// folders above it play no part), or the package itself when its name holds none.
std::string unpacked_name(const std::string& package) {
    const size_t name = package.rfind('/') + 1;
    const size_t gz = package.find(".gz", name + 1);
    return gz == std::string::npos ? package : package.substr(0, gz);
}

}  // namespace

int Updater::installPackage(const std::string& url, const std::string& packagePath) {
    const std::string unpackDir = vornapp::root_path(UpdaterPaths::unpackDir);
    const std::string package = vornapp::root_path(packagePath);
    setState(UpdaterState::Downloading);
    run_or_throw({"/bin/mkdir", "-pv", unpackDir}, "Cannot create dir for unpack update package (mkdir)");
    download_package(url, package);
    const int check = checkMd5(package);
    if (check != 0 && !(check == 1 && Options::force))
        throw vornapp::update_error("Hashsum not ok (md5sum)");

    const std::string unpacked = vornapp::root_path(unpacked_name(packagePath));
    setState(UpdaterState::Writing);
    run_or_throw({"/bin/rm", "-rfv", unpacked}, "Cannot delete already unzipped update package (rm)");
    run_or_throw({"/bin/gzip", "-d", "-k", package}, "Cannot unzip update package (gzip)");
    // Whatever an earlier install left in the work folder must not be copied with this package.
    run_or_throw({"/bin/rm", "-rf", unpackDir}, "Cannot remove temp update path (rm)");
    run_or_throw({"/bin/mkdir", "-p", unpackDir}, "Cannot create dir for unpack update package (mkdir)");
    run_or_throw({"/bin/tar", "-xvf", unpacked, "-C", unpackDir}, "Cannot untar update package (tar)");
    run_or_throw({"/bin/rm", "-rfv", unpacked}, "Cannot delete already unzipped update package (rm)");

    const std::string overlay = unpackDir + UpdaterPaths::overlayDir;
    if (const auto fault = overlay_link_fault(overlay, vornapp::root_dir())) {
        vornapp::Logger::log(4, "Package not copied: %s", fault->c_str());
        throw vornapp::update_error("Cannot copy/replace update firmware (cp)");
    }
    // -r copies links as links; what is in the root is removed before its replacement is written,
    // so that nothing is written through a link (or into a file shared with another name).
    std::vector<std::string> copy{"/bin/cp", "-rfv", "--remove-destination"};
    const auto entries = overlay_entries(overlay);
    if (entries.empty())  // a shell would hand cp the pattern itself, which it cannot find
        throw vornapp::update_error("Cannot copy/replace update firmware (cp)");
    copy.insert(copy.end(), entries.begin(), entries.end());
    copy.push_back(vornapp::root_dir() + "/");
    run_or_throw(copy, "Cannot copy/replace update firmware (cp)");
    run_or_throw({"/bin/rm", "-rfv", unpackDir}, "Cannot remove temp update path (rm)");
    ::sync();
    return 0;
}
