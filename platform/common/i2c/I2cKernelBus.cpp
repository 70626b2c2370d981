// The kernel's i2c-dev backend: one combined transfer (write, repeated start, read) per call.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "i2c/I2cBackends.h"

#include "core/Root.h"

namespace vornapp::i2c {

namespace {

class KernelBus : public Bus {
  public:
    explicit KernelBus(const std::string& device) : Bus(root_path(device)) {
        m_fd = ::open(this->device().c_str(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            throw std::runtime_error("i2c bus " + this->device() + ": " + std::strerror(errno));
    }
    ~KernelBus() override { ::close(m_fd); }

  protected:
    bool doTransfer(uint8_t address, const uint8_t* out, size_t outLength, uint8_t* in, size_t inLength,
                    std::string& error) override {
        constexpr size_t kMax = std::numeric_limits<__u16>::max();
        if (outLength > kMax || inLength > kMax || (outLength == 0 && inLength == 0)) {
            error = "transfer length out of range";
            return false;
        }
        i2c_msg msgs[2];
        unsigned count = 0;
        if (outLength > 0)
            msgs[count++] = {address, 0, static_cast<__u16>(outLength), const_cast<__u8*>(out)};
        if (inLength > 0)
            msgs[count++] = {address, I2C_M_RD, static_cast<__u16>(inLength), in};
        i2c_rdwr_ioctl_data data{msgs, count};
        int rc;
        do {
            rc = ::ioctl(m_fd, I2C_RDWR, &data);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (static_cast<unsigned>(rc) != count) {
            error = "transfer cut short";
            return false;
        }
        return true;
    }

  private:
    int m_fd = -1;
};

}  // namespace

std::shared_ptr<Bus> open_kernel_bus(const std::string& device) {
    return std::make_shared<KernelBus>(device);
}

}  // namespace vornapp::i2c
