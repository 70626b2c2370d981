// Local flashing: a NAND image written onto an MTD device with the board's MTD tool. The updater
// is held weakly, so a flash that outlives it changes no state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class Updater;

class LocalUpdaterI {
  public:
    explicit LocalUpdaterI(const std::shared_ptr<Updater>& updater) : m_updater(updater) {}
    virtual ~LocalUpdaterI() = default;
    virtual int erase_all() = 0;
    virtual int write_firmware() = 0;
    virtual int update() = 0;

    // Sets the updater's state while it is alive.
    void setState(uint8_t state);

  private:
    std::weak_ptr<Updater> m_updater;
};

class MTDWrapper : public LocalUpdaterI {
  public:
    MTDWrapper(std::string device, std::string image, const std::shared_ptr<Updater>& updater);
    int erase_all() override;       // "<tool> erase <device>"
    int write_firmware() override;  // "<tool> write <image> <device>"
    // 0 flashed, 3 erase failed (nothing written), 4 write failed; state 2, 3, then 0 or 254.
    int update() override;

  private:
    std::string m_device;
    std::string m_image;
    std::string m_tool;
};
