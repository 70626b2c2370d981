// The hardware test's camera reports on standard output; log lines go to the logger.
#pragma once

#include <vector>

#include "camera/V4L2Device.h"

// The USB cameras, then the first one's first YUYV format and the frame size it gives for
// 640x480 at 30 fps. Throws what opening the camera throws.
void run_usb_camera_check();

// The first USB camera's formats as {"frameFormats": [...]}. Errors are logged and the caller goes on.
void print_usb_frame_formats();

// Every video device, then the CSI camera's formats as a JSON list. Errors are logged as above.
void print_csi_frame_formats();

// The "Format:" and "  Size:" lines of the first of the camera's YUYV formats, or a line saying it
// has none.
void print_first_yuyv_format(const std::vector<VideoFormat>& formats);
