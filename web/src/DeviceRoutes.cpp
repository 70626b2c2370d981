// Routes that report facts about the unit: camera formats, network interfaces, reachability, the
// camera stream, the local signalling identity and the local connection data.
#include <civetweb.h>

#include <string>

#include "Http.h"
#include "Routes.h"
#include "WebServer.h"
#include "camera/V4L2Device.h"
#include "core/FieldText.h"
#include "network/NetworkInterfaces.h"
#include "network/Reachability.h"
#include "settings/Defaults.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using nlohmann::json;
using vornapp::Globals;
using vornapp::Logger;

namespace {

int answer_error(mg_connection* conn, const std::exception& e) {
    Logger::log(4, "Error: %s", e.what());
    return send_json(conn, 400, json{{"error", e.what()}});
}

// Taking the array by reference fixes its size, so a field that is not 16 bytes long does not
// compile.
std::string text_of(const char (&field)[16]) {
    return std::string(vornapp::field_text(field));
}

}  // namespace

// The answer is sent outside the try block, so a failed query leads to a single 400 answer and
// never to a second answer after a 200 has begun.
int handle_get_csi_frame_formats(mg_connection* conn, void*) {
    json answer;
    try {
        answer["frameFormats"] = V4L2Device::formats_to_json(V4L2Device::get_csi_formats_extended(), false);
    } catch (const std::exception& e) {
        return answer_error(conn, e);
    }
    return send_json(conn, 200, answer);
}

int handle_get_usb_frame_formats(mg_connection* conn, void*) {
    Logger::log(1, "Handle begin: %s", "handle_get_usb_frame_formats");
    int status;
    try {
        const auto formats = V4L2Device::get_usb_formats_extended();
        status = send_json(conn, 200, json{{"frameFormats", V4L2Device::formats_to_json(formats, true)}});
    } catch (const std::exception& e) {
        status = answer_error(conn, e);
    }
    Logger::log(1, "Handle end: %s", "handle_get_usb_frame_formats");
    return status;
}

// Answers 200 even when the query fails. A client tells failure by the "error" key, which is
// absent on success, and not by the status.
int handle_get_network_interfaces(mg_connection* conn, void*) {
    Logger::log(1, "Handle begin: %s", "handle_get_network_interfaces");
    json answer;
    // At most 16 interfaces are reported; this size and the limit passed below must stay equal.
    interface_info list[16];
    int count = get_network_interfaces(list, 16);
    if (count < 0) {
        Logger::log(4, "Error retrieving network interface information");
        answer["error"] = "Error retrieving network interface information";
        // Skips the loop, so a failure is answered with null for the interfaces beside the error
        // text.
        count = 0;
    }
    Logger::log(1, "Network interfaces:");
    Logger::log(1, "%-10s\t%-15s\t%-15s\t%-5s\t%s", "Interface", "IP address", "Mask", "CIDR", "Status");
    Logger::log(1, "");
    json interfaces = json::array();
    for (int i = 0; i < count; ++i) {
        const interface_info& info = list[i];
        const std::string name = text_of(info.name), ip = text_of(info.ip), netmask = text_of(info.netmask);
        const int cidr = netmask_to_cidr(info.netmask);
        const char* status = info.up != 0 ? "UP" : "DOWN";
        interfaces.push_back(
            json{{"cidr", cidr}, {"ip", ip}, {"name", name}, {"netmask", netmask}, {"status", status}});
        // The slash and the four-wide number fill the five columns of the CIDR heading.
        Logger::log(1, "%-10s\t%-15s\t%-15s\t/%-4d\t%s", name.c_str(), ip.c_str(), netmask.c_str(), cidr,
                    status);
    }
    // An empty list is sent as null and not as [], so clients have to accept both null and an
    // array.
    answer["interfaces"] = interfaces.empty() ? json() : interfaces;
    const int result = send_json(conn, 200, answer);
    Logger::log(1, "Handle end: %s", "handle_get_network_interfaces");
    return result;
}

// Being offline is a normal result: the status is 200 and "error" is empty whatever "online" says.
// The check is made anew for each request.
int handle_is_online(mg_connection* conn, void*) {
    return send_json(conn, 200, json{{"online", is_connected(probe_hosts())}, {"error", ""}});
}

int handle_get_stream_info(mg_connection* conn, void*) {
    json answer;
    try {
        answer["streamUrl"] = Globals::m_parameters->camUrl();
        answer["error"] = "";
    } catch (const std::exception& e) {
        // Sends only the error text and, unlike answer_error, logs nothing.
        return send_json(conn, 400, json{{"error", e.what()}});
    }
    return send_json(conn, 200, answer);
}

// The mirror of the streamer's local signalling identity: a web client that connects as "GS" and
// the id, with the id as its partner, is paired with the streamer through the local relay.
int handle_get_local_id(mg_connection* conn, void*) {
    json answer;
    try {
        const LocalSettings local = Globals::m_parameters->localSettings();
        // With the id "42" the name is "GS42" and the partner name "42".
        answer["name"] = "GS" + local.id;
        answer["partnerName"] = local.id;
        answer["error"] = "";
        // Checked after the fields are filled, so the 400 answer for an empty id still carries
        // them: the name "GS" and an empty partner name. If localSettings() itself throws, the
        // answer holds just the error.
        if (local.id.empty())
            throw std::runtime_error("Local id 'name' or 'partnerName' is empty");
    } catch (const std::exception& e) {
        // Replaces the empty text set above, so the key is never sent empty with a 400.
        answer["error"] = e.what();
        Logger::log(4, "Error: %s", e.what());
        return send_json(conn, 400, answer);
    }
    return send_json(conn, 200, answer);
}

// Returns the caller's own request headers and address as the server sees them, together with the
// two local ports. Nothing is looked up on the unit.
int handle_get_connection_info(mg_connection* conn, void*) {
    const mg_request_info* info = mg_get_request_info(conn);
    json headers;
    // Names become keys exactly as they were sent; when one is repeated, the last value stays.
    // Without headers the object is never started and "headers" is null.
    for (int i = 0; i < info->num_headers; ++i)
        headers[info->http_headers[i].name] = info->http_headers[i].value;
    return send_json(conn, 200,
                     json{{"headers", headers},
                          {"mavlinkLocalPort", vornapp::Defaults::mavlink_local_port},
                          {"wsLocalPort", vornapp::Defaults::ws_local_port},
                          {"remoteAddr", info->remote_addr},
                          {"error", ""}});
}
