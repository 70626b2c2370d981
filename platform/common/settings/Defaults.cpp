/*
 * Places the shared file paths under the root by passing each through root_path while static
 * objects are initialised. Static initialisers in other source files must not rely on these
 * strings, since the order between files is not fixed. The network name is no path and is used as
 * it stands.
 */
#include "settings/Defaults.h"

#include "core/Root.h"

namespace vornapp {

const std::string Defaults::rtsp_sdp_file = root_path("/tmp/vornapp/camera.sdp");
const std::string Defaults::abr_file_lock = root_path("/tmp/vornapp/abr.lock");
const std::string Defaults::camerashot_file = root_path("/tmp/vornapp/camerashot.jpg");
const std::string Defaults::ffmpeg_camerashot_script = root_path("/opt/vornapp/scripts/camerashot.sh");
const std::string Defaults::log_path = root_path("/var/log/vornapp");
const std::string Defaults::settings_file = root_path("/opt/vornapp/settings.json");
const std::string Defaults::board_config_file = root_path("/opt/vornapp/board.json");
const std::string Defaults::external_module_file = root_path("/tmp/vornapp/external_module");
const std::string Defaults::modem_data_file = root_path("/tmp/vornapp/modem_data");
const std::string Defaults::init_dir = root_path("/etc/init.d");
const std::string Defaults::ssid = "VORNAPP";

}  // namespace vornapp
