// Which camera side the board uses, from its configuration.
#include "camera/CameraBackend.h"

#include "settings/Globals.h"

namespace vornapp::camera {

BoardCamera board_camera() {
    const BoardConfig& board = *Globals::m_board_config;
    BoardCamera camera;
    camera.replay = board.cameraBackend == "replay";
    camera.device = "/dev/video0";
    camera.frames = board.cameraReplayPath;
    camera.csiDevice = "/dev/video0";
    return camera;
}

bool jpeg_size(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
        return false;
    size_t i = 2;
    while (i + 4 <= size) {
        if (data[i] != 0xff)
            return false;
        uint8_t marker = data[i + 1];
        if (marker == 0xff) {  // fill byte
            ++i;
            continue;
        }
        size_t len = (size_t{data[i + 2]} << 8) | data[i + 3];
        bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (sof) {
            if (len < 7 || i + 9 > size)
                return false;
            height = (uint32_t{data[i + 5]} << 8) | data[i + 6];
            width = (uint32_t{data[i + 7]} << 8) | data[i + 8];
            return width > 0 && height > 0;
        }
        if (marker == 0xd9 || marker == 0xda || len < 2)  // end of image or scan before any frame header
            return false;
        i += 2 + len;
    }
    return false;
}

}  // namespace vornapp::camera
