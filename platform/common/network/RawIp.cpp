#include "network/RawIp.h"

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/FileUtil.h"
#include "core/Root.h"
#include "network/InterfaceName.h"
#include "vornapp/Logger.h"

namespace {

// The link's flags, or a negative errno value.
int link_flags(const std::string& interface) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    ifreq req{};
    std::memcpy(req.ifr_name, interface.data(), interface.size());
    const int rc = ::ioctl(fd, SIOCGIFFLAGS, &req);
    const int err = errno;
    ::close(fd);
    return rc == 0 ? (req.ifr_flags & 0xffff) : -err;
}

}  // namespace

std::string raw_ip_path(const std::string& interface) {
    return vornapp::root_path("/sys/class/net/" + interface + "/qmi/raw_ip");
}

bool check_raw_ip(const std::string& interface) {
    if (!vornapp::detail::valid_interface_name(interface))
        return false;
    auto text = vornapp::read_file(raw_ip_path(interface));
    return text && !text->empty() && ((*text)[0] == 'Y' || (*text)[0] == 'y' || (*text)[0] == '1');
}

int set_raw_ip(const std::string& interface) {
    if (!vornapp::detail::valid_interface_name(interface))
        return -EINVAL;
    const int flags = link_flags(interface);
    if (flags < 0) {
        vornapp::Logger::log(4, "raw_ip: interface '%s': %s", interface.c_str(), std::strerror(-flags));
        return flags;
    }
    if (flags & IFF_UP) {
        vornapp::Logger::log(4, "raw_ip: interface '%s' is up; the mode changes only while it is down",
                             interface.c_str());
        return -EBUSY;
    }
    const std::string path = raw_ip_path(interface);
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);  // the attribute, never a new file
    if (fd < 0) {
        const int err = errno;
        vornapp::Logger::log(4, "raw_ip: '%s': %s", path.c_str(), std::strerror(err));
        return -err;
    }
    const ssize_t n = ::write(fd, "Y", 1);
    const int err = errno;
    ::close(fd);
    if (n != 1) {
        vornapp::Logger::log(4, "raw_ip: '%s' not written: %s", path.c_str(), std::strerror(err));
        return n < 0 ? -err : -EIO;
    }
    return 0;
}
