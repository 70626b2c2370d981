// Diagnostic and maintenance routes: the health check of the maker's server, the service restart,
// the camera shot and the log archive.
#include <civetweb.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base64.h"
#include "Http.h"
#include "Routes.h"
#include "SvgPlaceholder.h"
#include "WebServer.h"
#include "core/Root.h"
#include "core/Sleep.h"
#include "log/LogArchiver.h"
#include "modem/ModemCtlFile.h"
#include "services/Command.h"
#include "services/SystemCtl.h"
#include "settings/Defaults.h"
#include "vornapp/Logger.h"

using nlohmann::json;
using vornapp::Defaults;
using vornapp::Logger;

namespace {

// The whole file, or nothing when it cannot be opened or is empty.
std::optional<std::string> read_nonempty(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return std::nullopt;
    return bytes;
}

// The last output line without its line end; empty when there is none.
std::string last_line(const CommandResult& result) {
    if (result.lines.empty())
        return "";
    std::string line = result.lines.back();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// An archive of this server: "logs_YYYYmmdd_HHMMSS_<IMEI>.zip".
bool is_own_archive(const std::string& name, const std::string& imei) {
    const std::string stamp = "logs_YYYYmmdd_HHMMSS";
    const std::string suffix = "_" + imei + ".zip";
    if (name.size() != stamp.size() + suffix.size() ||
        name.compare(stamp.size(), suffix.size(), suffix) != 0 || name.compare(0, 5, "logs_") != 0 ||
        name[13] != '_')
        return false;
    for (size_t i = 5; i < stamp.size(); ++i)
        if (i != 13 && (name[i] < '0' || name[i] > '9'))
            return false;
    return true;
}

// Removes the earlier archives of this server from the folder; other files stay.
void remove_own_archives(const std::string& folder, const std::string& imei) {
    std::error_code ec;
    std::vector<std::filesystem::path> own;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && is_own_archive(entry.path().filename().string(), imei))
            own.push_back(entry.path());
    for (const auto& path : own) {
        std::filesystem::remove(path, ec);
        Logger::log(1, "removed '%s'", path.c_str());
    }
}

}  // namespace

int handle_health_check(mg_connection* conn, void* data) {
    return send_json(conn, 200, static_cast<WebServer*>(data)->healthStatus());
}

int handle_restart(mg_connection* conn, void*) {
    SystemCtl::stopServices();
    const int result = SystemCtl::restart(SystemCtl::Client);
    vornapp::sleep_ms(6000);
    return send_json(conn, 200, json{{"error", result}});
}

// The script gets the SDP file of the camera's stream, the shot file to write and a time limit in
// seconds. An earlier shot is removed first, so that a failed shot is never answered with it.
int handle_camshot(mg_connection* conn, void* data) {
    std::lock_guard<std::mutex> lock(static_cast<WebServer*>(data)->camshotMutex());
    const std::string& shot = Defaults::camerashot_file;
    std::error_code ec;
    std::filesystem::remove(shot, ec);
    const CommandResult result =
        run_program_ret({Defaults::ffmpeg_camerashot_script, Defaults::rtsp_sdp_file, shot, "10"});
    if (const auto jpeg = read_nonempty(shot)) {
        send_ok_headers(conn, "image/jpeg");
        send_body(conn, jpeg->data(), jpeg->size());
        return 200;
    }
    const std::string svg = svg_placeholder(last_line(result));
    send_ok_headers(conn, "image/svg+xml");
    send_body(conn, svg.data(), svg.size());
    return 200;
}

int handle_logs_archive(mg_connection* conn, void* data) {
    auto* server = static_cast<WebServer*>(data);
    std::lock_guard<std::mutex> lock(server->archiveMutex());
    const std::string folder = vornapp::root_path("/tmp");
    const std::string imei = vornapp::imei_text(server->imei());
    remove_own_archives(folder, imei);

    const std::string name = LogArchiver::make_archive_name() + "_" + imei;
    LogArchiver archiver(folder + "/" + name);
    archiver.addFiles({Defaults::log_path + "/*.log", vornapp::root_path("/var/log/messages") + "*"});
    std::string out;
    archiver.create(out, imei, true);

    json answer{{"fileName", name}, {"mimeType", "application/zip"}};
    const auto bytes = out.empty() ? std::nullopt : read_nonempty(out);
    if (!bytes) {
        answer["error"] = "File not found";
        return send_json(conn, 400, answer);
    }
    std::vector<char> base64((bytes->size() + 2) / 3 * 4 + 1, '\0');
    size_t length = base64.size();
    if (mg_base64_encode(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), base64.data(),
                         &length) == -1) {
        // The length the encoder reports counts the terminating zero; the text goes without it.
        answer["fileSize"] = length;
        answer["base64"] = std::string(base64.data(), strnlen(base64.data(), length));
        answer["error"] = "";
    } else {
        answer["error"] = "Base64 encoding failed";
    }
    return send_json(conn, 200, answer);
}
