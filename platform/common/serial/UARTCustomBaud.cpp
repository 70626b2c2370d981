// Baud rates that termios has no constant for (CRSF's 420000, for one), through termios2.
// Kept apart from UART.cpp: the kernel's termbits header clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace vornapp_uart {

bool set_custom_baud(int fd, int baud) {
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace vornapp_uart
