// The module tool's operations and the status query to the Starlink terminal.
#include <string>

#include "Http.h"
#include "Routes.h"
#include "i2c/MSTool.h"
#include "settings/Globals.h"
#include "starlink/GRPCurl.h"

using nlohmann::json;

namespace {

// {"echo": the output lines, "error": the exit code}: 200 when the code is 0, else 400.
int answer_command(mg_connection* conn, const CommandResult& result) {
    return send_json(conn, result.code == 0 ? 200 : 400,
                     json{{"echo", result.lines}, {"error", result.code}});
}

}  // namespace

int handle_mstool_backup(mg_connection* conn, void*) {
    return answer_command(conn, MSTool::externalModule().backup(MSTool::Firmware, 0));
}

int handle_mstool_flash(mg_connection* conn, void*) {
    return answer_command(conn, MSTool::externalModule().flash(MSTool::Firmware, 0));
}

int handle_mstool_original(mg_connection* conn, void*) {
    return answer_command(conn, MSTool::externalModule().original(MSTool::Firmware, 0));
}

int handle_mstool_restore(mg_connection* conn, void*) {
    return answer_command(conn, MSTool::externalModule().restore(MSTool::Firmware, 0));
}

int handle_starlink_status(mg_connection* conn, void*) {
    const GRPCurl terminal(vornapp::Globals::m_parameters->starlinkSettings().address);
    const std::string request = json{{"get_status", nullptr}}.dump();
    return answer_command(conn, terminal.exec(request, "SpaceX.API.Device.Device/Handle", true, true));
}
