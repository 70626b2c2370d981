#include "log/LogArchiver.h"

#include <glob.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/Root.h"
#include "vornapp/Logger.h"

namespace {

// The file's path on the unit, relative: the root prefix and the leading slashes left off.
std::string entry_name(const std::string& path, const std::string& folder) {
    std::string name = std::filesystem::path(path).lexically_normal().string();
    const std::string root = vornapp::root_dir();
    if (!root.empty() && name.compare(0, root.size() + 1, root + "/") == 0)
        name.erase(0, root.size());
    name.erase(0, name.find_first_not_of('/'));
    return folder.empty() ? name : folder + "/" + name;
}

// Adds one file, opened now so that a later rename or removal does not lose it.
bool add_file(zip_t* zip, const std::string& path, const std::string& name, bool compress) {
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        vornapp::Logger::log(3, "Log archive: skipping '%s': %s", path.c_str(), std::strerror(errno));
        return true;
    }
    struct stat st {};
    if (::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        return true;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(file, 0, st.st_size, &error);
    if (source == nullptr) {  // the file is closed by libzip only once the source exists
        std::fclose(file);
        const bool too_large = zip_error_code_system(&error) == EOVERFLOW;
        if (too_large)  // a libzip built with 32-bit file offsets: the other files still go in
            vornapp::Logger::log(
                3, "Log archive: leaving out '%s': its %lld bytes are more than libzip reads here",
                path.c_str(), static_cast<long long>(st.st_size));
        else
            vornapp::Logger::log(4, "Log archive: '%s': %s", path.c_str(), zip_error_strerror(&error));
        zip_error_fini(&error);
        return too_large;
    }
    zip_error_fini(&error);
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        vornapp::Logger::log(4, "Log archive: adding '%s': %s", name.c_str(), zip_strerror(zip));
        return false;
    }
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                             0);
    return true;
}

}  // namespace

LogArchiver::LogArchiver(std::string path) : m_path(std::move(path)) {}

std::string LogArchiver::make_archive_name() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof(name), "logs_%Y%m%d_%H%M%S", &local);
    return name;
}

void LogArchiver::addFiles(const std::vector<std::string>& patterns) {
    for (const auto& pattern : patterns) {
        glob_t matches{};
        if (::glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
            for (size_t i = 0; i < matches.gl_pathc; ++i) {
                const std::string path = matches.gl_pathv[i];
                struct stat st {};
                if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    std::find(m_files.begin(), m_files.end(), path) == m_files.end())
                    m_files.push_back(path);
            }
        }
        ::globfree(&matches);
    }
}

bool LogArchiver::create(std::string& out_path, const std::string& folder, bool compress) {
    out_path.clear();
    const std::string path = m_path + ".zip";
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (zip == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        vornapp::Logger::log(4, "Log archive: cannot create '%s': %s", path.c_str(),
                             zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    for (const auto& file : m_files) {
        if (!add_file(zip, file, entry_name(file, folder), compress)) {
            zip_discard(zip);
            return false;
        }
    }
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    if (entries == 0) {
        zip_discard(zip);  // libzip writes nothing for an empty archive
        vornapp::Logger::log(3, "Log archive: no log files to archive");
        return false;
    }
    // libzip writes a temporary file and renames it over the path, so readers never see a part.
    if (zip_close(zip) != 0) {
        vornapp::Logger::log(4, "Log archive: writing '%s': %s", path.c_str(), zip_strerror(zip));
        zip_discard(zip);
        return false;
    }
    vornapp::Logger::log(2, "Log archive: '%s' with %lld files", path.c_str(),
                         static_cast<long long>(entries));
    out_path = path;
    return true;
}
