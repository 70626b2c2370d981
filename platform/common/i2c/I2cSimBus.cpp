// The simulated module's bus: the screen at kScreenAddress, the controller at kModuleAddress,
// nothing answers elsewhere.
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "i2c/I2cBackends.h"
#include "i2c/I2cSimController.h"
#include "i2c/I2cSimScreen.h"

#include "core/FileUtil.h"
#include "core/Root.h"
#include "i2c/Registers.h"
#include "i2c/SimulatedModule.h"

namespace vornapp::i2c {

SimulatedModuleFiles::SimulatedModuleFiles(const std::string& bus) {
    const std::string name = std::filesystem::path(bus_device_path(bus)).filename().string();
    if (name.empty() || name == "." || name == "..")
        throw std::invalid_argument("i2c bus '" + bus + "': no device name");
    folder = root_path("/sys/i2c-sim/" + name);
    cards = folder + "/cards";
    selected = folder + "/selected";
    led = folder + "/led";
    version = folder + "/version";
    screen = folder + "/screen.pgm";
    screenValues = folder + "/screen.json";
}

std::string SimulatedModuleFiles::region(int n) const {
    return folder + "/region" + std::to_string(n) + ".mem";
}

std::optional<Frame> SimulatedModuleFiles::picture() const {
    auto image = read_file(screen);
    if (!image || image->size() != kImageHeader.size() + Frame::width * Frame::height ||
        image->compare(0, kImageHeader.size(), kImageHeader) != 0)
        return std::nullopt;
    Frame frame;
    const char* pixel = image->data() + kImageHeader.size();
    for (int y = 0; y < Frame::height; ++y)
        for (int x = 0; x < Frame::width; ++x, ++pixel) {
            if (*pixel != '\0' && *pixel != '\xff')
                return std::nullopt;
            frame.set(x, y, *pixel != '\0');
        }
    return frame;
}

namespace {

class SimulatedBus : public Bus {
  public:
    explicit SimulatedBus(const std::string& device)
        : Bus(SimulatedModuleFiles(device).folder),
          m_files(device),
          m_screen(m_files.screen),
          m_controller(m_files) {
        std::error_code ec;
        std::filesystem::create_directories(m_files.folder, ec);
        if (ec)
            throw std::runtime_error("simulated i2c bus " + m_files.folder + ": " + ec.message());
    }

    void note(const std::string& topic, const std::string& text) override {
        if (topic == "screen" && text != m_screenValues && replace_file(m_files.screenValues, text))
            m_screenValues = text;
    }

  protected:
    bool doTransfer(uint8_t address, const uint8_t* out, size_t outLength, uint8_t* in, size_t inLength,
                    std::string& error) override {
        if (address == kScreenAddress && inLength == 0)
            return m_screen.write(out, outLength, error);
        if (address == kModuleAddress && outLength >= 1) {
            if (inLength == 0)
                return m_controller.write(out[0], out + 1, outLength - 1, error);
            if (outLength == 1)
                return m_controller.read(out[0], in, inLength, error);
        }
        error = address == kScreenAddress || address == kModuleAddress
                    ? "transfer not understood"
                    : "no answer (nothing at this address)";
        return false;
    }

  private:
    SimulatedModuleFiles m_files;
    SimScreen m_screen;
    SimController m_controller;
    std::string m_screenValues;
};

}  // namespace

std::shared_ptr<Bus> open_simulated_bus(const std::string& device) {
    return std::make_shared<SimulatedBus>(device);
}

}  // namespace vornapp::i2c
