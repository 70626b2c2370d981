/*
 * Keeps the settings as one JSON document in memory, backed by a file that several processes may
 * share. Getters copy a value out through value() and convert it in setting(); setters and merge()
 * change memory only and note the key in m_dirty. save() then lays just those keys over what the
 * file holds at that moment, under a file lock. The first access loads the file, and m_mutex
 * guards the document, the dirty set and the flags between threads.
 */
#include "settings/Parameters.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/FileUtil.h"
#include "settings/Defaults.h"
#include "vornapp/Logger.h"

namespace {

using nlohmann::json;

// Holds the store's lock file for one save, across processes.
class StoreLock {
  public:
    // The lock is taken on a sibling file because load() may rename the store itself. A failure to
    // create the folder is not reported here: the open then fails and held() is false.
    explicit StoreLock(const std::string& path) {
        std::error_code ec;
        const std::filesystem::path store(path);
        if (store.has_parent_path())
            std::filesystem::create_directories(store.parent_path(), ec);
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd >= 0) {
            // Waits without a time limit while another process holds the lock; a signal only
            // restarts the wait.
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~StoreLock() {
        // Closing the descriptor releases the lock; the lock file stays on disk.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

  private:
    int m_fd;
};

// The stored document, or nothing when it is missing; throws on a corrupt one.
std::optional<json> read_store(const std::string& path) {
    auto text = vornapp::read_file(path);
    if (!text)
        return std::nullopt;
    json doc = json::parse(*text);
    // Must be refused here: merge_patch with a non-object such as [1] would replace the whole
    // document.
    if (!doc.is_object())
        throw std::runtime_error("not a JSON object");
    return doc;
}

}  // namespace

Parameters::Parameters() : Parameters(vornapp::Defaults::settings_file) {}

// Reads no file; m_data holds the defaults until the first load.
Parameters::Parameters(std::string path) : m_path(std::move(path)), m_data(defaults()) {}

namespace {

// Built once, on first use.
const json& default_store() {
    // Every key used by a getter needs an entry here, since value() and setting() fall back on
    // at(key), which throws for an unknown one.
    static const json store = json{{"loggerSettings", LoggerSettings{}},
                                   {"cameraSettings", CameraSettings{}},
                                   {"serverSettings", ServerSettings{}},
                                   {"localSettings", LocalSettings{}},
                                   {"wifiSettings", WifiSettings{}},
                                   {"starlinkSettings", StarlinkSettings{}},
                                   {"externalModuleSettings", ExternalModuleSettings{}},
                                   {"camUrl", "rtsp://127.0.0.1:554/usb/0"},
                                   {"mavSerialPath", "/dev/ttyS1"},
                                   {"mavBaud", 921600},
                                   {"crsfSerialPath", ""},
                                   {"crsfBaud", 420000},
                                   {"crsfMode", "RX"}};
    return store;
}

}  // namespace

json Parameters::defaults() {
    return default_store();
}

bool Parameters::load() {
    // The stored document is patched over the defaults, so {"mavBaud": 57600} changes that rate
    // and leaves the rest. A stored null removes its key, and value() then supplies the default.
    json data = defaults();
    bool ok = true;
    try {
        if (auto stored = read_store(m_path))
            data.merge_patch(*stored);
    } catch (const std::exception& e) {
        const std::string aside = m_path + ".corrupt";
        vornapp::Logger::log(4, "settings store '%s' is corrupt (%s): moved to '%s', using defaults",
                             m_path.c_str(), e.what(), aside.c_str());
        // read_store throws before anything is merged, so data still holds plain defaults. The
        // rename replaces an earlier .corrupt file.
        std::rename(m_path.c_str(), aside.c_str());
        ok = false;
    }
    // Changes not yet saved are dropped here, so calling init() again discards them.
    m_data = std::move(data);
    m_dirty.clear();
    m_replaceAll = false;
    m_loaded = true;
    return ok;
}

// The caller must hold m_mutex; it is not recursive, so it cannot be taken again here.
void Parameters::ensureLoaded() {
    if (!m_loaded)
        load();
}

bool Parameters::init() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return load();
}

bool Parameters::save() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ensureLoaded();
    // Held over reading, merging and writing, so that no other process using this lock can save in
    // between and have its changes overwritten.
    StoreLock storeLock(m_path);
    if (!storeLock.held()) {
        vornapp::Logger::log(4, "settings store '%s': cannot take its lock", m_path.c_str());
        return false;
    }
    json merged = defaults();
    if (!m_replaceAll) {
        try {
            if (auto stored = read_store(m_path))
                merged.merge_patch(*stored);
        } catch (const std::exception&) {
            // A corrupt stored file is replaced by what this process holds.
            merged = m_data;
        }
        // Only keys changed here override the file. If this process set camUrl and another has
        // since saved mavBaud, the result has both. A group counts as one key, so its whole object
        // is taken from this process.
        for (const auto& key : m_dirty)
            merged[key] = m_data[key];
    } else {
        // After a reset the file is not consulted, so its old values cannot come back.
        merged = m_data;
    }
    std::string error;
    // On failure the dirty keys and the reset flag are kept, so a later save() tries the same
    // changes again.
    if (!vornapp::write_file_atomic(m_path, merged.dump(2) + "\n", &error)) {
        vornapp::Logger::log(4, "settings store '%s' not saved: %s", m_path.c_str(), error.c_str());
        return false;
    }
    // Taking over the merged document also brings in what other processes have saved.
    m_data = std::move(merged);
    m_dirty.clear();
    m_replaceAll = false;
    return true;
}

bool Parameters::merge(const std::string& key, const json& doc, bool overwrite) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ensureLoaded();
    // An unknown key is created as null here, and a null target accepts doc whatever the overwrite
    // flag says.
    json& target = m_data[key];
    if (target.is_object() && !doc.is_object()) {
        // A group stays an object: a scalar or an array in its place would lose all its settings.
        vornapp::Logger::log(4, "settings: merge into '%s' refused: %s is not an object", key.c_str(),
                             doc.type_name());
        return false;
    }
    if (target.is_object()) {
        // Merges one level deep; nested objects are replaced whole. Without overwrite, {"a":1}
        // merged with {"a":2,"b":3} gives {"a":1,"b":3}.
        for (auto it = doc.begin(); it != doc.end(); ++it)
            if (overwrite || !target.contains(it.key()))
                target[it.key()] = it.value();
    } else if (overwrite || target.is_null()) {
        target = doc;
    }
    m_dirty.insert(key);
    return true;
}

bool Parameters::resetToDefault() {
    {
        // The inner scope releases the mutex before save() takes it, which would otherwise
        // deadlock. Setting m_loaded keeps save() from loading the old file over the defaults.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data = defaults();
        m_loaded = true;
        m_replaceAll = true;
    }
    return save();
}

json Parameters::asJson() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ensureLoaded();
    return m_data;
}

// Returns a copy made under the lock, so the conversion in setting() runs without holding it.
json Parameters::value(const char* key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ensureLoaded();
    auto it = m_data.find(key);
    return it != m_data.end() ? *it : default_store().at(key);
}

// A group or a single setting; one that does not convert (a member of the wrong type) is reported
// and gives its default.
template <typename T>
T Parameters::setting(const char* key) {
    const json j = value(key);
    try {
        return j.get<T>();
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "settings '%s' unusable (%s): using defaults", key, e.what());
        // Just the returned value is the default; the unusable one stays in m_data. One bad member
        // thus gives the defaults for its whole group.
        return default_store().at(key).get<T>();
    }
}

// Replaces the whole value, unlike merge(), and reaches the file only with the next save().
void Parameters::set(const char* key, json value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ensureLoaded();
    m_data[key] = std::move(value);
    m_dirty.insert(key);
}

// The getters return independent copies; a change to one takes effect only through the matching
// setter.
LoggerSettings Parameters::loggerSettings() {
    return setting<LoggerSettings>("loggerSettings");
}
CameraSettings Parameters::cameraSettings() {
    return setting<CameraSettings>("cameraSettings");
}
ServerSettings Parameters::serverSettings() {
    return setting<ServerSettings>("serverSettings");
}
LocalSettings Parameters::localSettings() {
    return setting<LocalSettings>("localSettings");
}
WifiSettings Parameters::wifiSettings() {
    return setting<WifiSettings>("wifiSettings");
}
StarlinkSettings Parameters::starlinkSettings() {
    return setting<StarlinkSettings>("starlinkSettings");
}
ExternalModuleSettings Parameters::externalModuleSettings() {
    return setting<ExternalModuleSettings>("externalModuleSettings");
}
std::string Parameters::camUrl() {
    return setting<std::string>("camUrl");
}
std::string Parameters::mavSerialPath() {
    return setting<std::string>("mavSerialPath");
}
uint32_t Parameters::mavBaud() {
    return setting<uint32_t>("mavBaud");
}
std::string Parameters::crsfSerialPath() {
    return setting<std::string>("crsfSerialPath");
}
uint32_t Parameters::crsfBaud() {
    return setting<uint32_t>("crsfBaud");
}
CrsfSettings::CrsfMode Parameters::crsfMode() {
    // The mode is stored as text, so it is converted here and back again in setCrsfMode().
    return CrsfSettings::strToCrsfMode(setting<std::string>("crsfMode"));
}

// Getter and setter lock separately: a change made by another thread between the two calls is
// overwritten, as the whole group is stored.
void Parameters::setLoggerSettings(const LoggerSettings& s) {
    set("loggerSettings", s);
}
void Parameters::setCameraSettings(const CameraSettings& s) {
    set("cameraSettings", s);
}
void Parameters::setServerSettings(const ServerSettings& s) {
    set("serverSettings", s);
}
void Parameters::setLocalSettings(const LocalSettings& s) {
    set("localSettings", s);
}
void Parameters::setWifiSettings(const WifiSettings& s) {
    set("wifiSettings", s);
}
void Parameters::setStarlinkSettings(const StarlinkSettings& s) {
    set("starlinkSettings", s);
}
void Parameters::setExternalModuleSettings(const ExternalModuleSettings& s) {
    set("externalModuleSettings", s);
}
void Parameters::setCamUrl(const std::string& url) {
    set("camUrl", url);
}
void Parameters::setMavSerialPath(const std::string& path) {
    set("mavSerialPath", path);
}
void Parameters::setMavBaud(uint32_t baud) {
    set("mavBaud", baud);
}
void Parameters::setCrsfSerialPath(const std::string& path) {
    set("crsfSerialPath", path);
}
void Parameters::setCrsfBaud(uint32_t baud) {
    set("crsfBaud", baud);
}
void Parameters::setCrsfMode(CrsfSettings::CrsfMode mode) {
    set("crsfMode", CrsfSettings::crsfModeToStr(mode));
}
