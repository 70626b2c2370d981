// The settings store: one JSON file, read on first use and again by init(). Group getters return
// records by value; a group or a setting of the wrong type is reported and read as its default.
// Setters change the copy in memory, which save() writes. A save is atomic
// (temporary file, fsync, rename) and serialised across processes by a lock file; it re-reads the
// stored file under the lock and writes back only what this process changed, so two programs that
// save different groups never undo each other.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "fclink/CrsfSettings.h"
#include "settings/Settings.h"

class Parameters {
  public:
    Parameters();  // the store at vornapp::Defaults::settings_file
    explicit Parameters(std::string path);
    virtual ~Parameters() = default;

    // Re-reads the store. A missing store gives the defaults; a corrupt one is reported, moved
    // aside to "<path>.corrupt" and replaced by the defaults. False when the store was unusable.
    virtual bool init();
    virtual bool save();
    // Merges the object doc into the group key: overwrite replaces fields that exist already. A doc
    // that is not an object is refused (false) where the key holds a group.
    virtual bool merge(const std::string& key, const nlohmann::json& doc, bool overwrite = true);
    // Every setting back to its default, saved at once.
    virtual bool resetToDefault();
    nlohmann::json asJson();

    LoggerSettings loggerSettings();
    CameraSettings cameraSettings();
    ServerSettings serverSettings();
    LocalSettings localSettings();
    WifiSettings wifiSettings();
    StarlinkSettings starlinkSettings();
    ExternalModuleSettings externalModuleSettings();
    std::string camUrl();
    std::string mavSerialPath();
    uint32_t mavBaud();
    std::string crsfSerialPath();  // empty: no CRSF line
    uint32_t crsfBaud();
    CrsfSettings::CrsfMode crsfMode();

    void setLoggerSettings(const LoggerSettings& s);
    void setCameraSettings(const CameraSettings& s);
    void setServerSettings(const ServerSettings& s);
    void setLocalSettings(const LocalSettings& s);
    void setWifiSettings(const WifiSettings& s);
    void setStarlinkSettings(const StarlinkSettings& s);
    void setExternalModuleSettings(const ExternalModuleSettings& s);
    void setCamUrl(const std::string& url);
    void setMavSerialPath(const std::string& path);
    void setMavBaud(uint32_t baud);
    void setCrsfSerialPath(const std::string& path);
    void setCrsfBaud(uint32_t baud);
    void setCrsfMode(CrsfSettings::CrsfMode mode);

    static nlohmann::json defaults();
    const std::string& path() const { return m_path; }

  private:
    template <typename T>
    T setting(const char* key);
    nlohmann::json value(const char* key);
    void set(const char* key, nlohmann::json value);
    void ensureLoaded();
    bool load();  // with m_mutex held

    std::string m_path;
    std::mutex m_mutex;
    nlohmann::json m_data;
    std::set<std::string> m_dirty;  // top-level keys changed since the last load or save
    bool m_replaceAll = false;      // resetToDefault: the next save writes everything
    bool m_loaded = false;
};
