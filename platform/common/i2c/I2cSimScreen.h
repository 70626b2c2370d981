// The simulated module's SSD1306 panel (internal to the common library): the commands the driver
// sends and the display RAM, shown as a PGM image (i2c/SimulatedModule.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "i2c/Frame.h"

namespace vornapp::i2c {

// The screen image: a binary PGM of the panel's size, one byte per pixel, 255 lit.
inline const std::string kImageHeader = "P5\n128 64\n255\n";

class SimScreen {
  public:
    explicit SimScreen(std::string imagePath) : m_imagePath(std::move(imagePath)) {}

    // One write transfer: a control byte, then commands or RAM bytes.
    bool write(const uint8_t* data, size_t length, std::string& error);
    // The picture the panel shows now.
    Frame picture() const;

  private:
    bool command(const uint8_t* c, size_t n, std::string& error);
    void store(uint8_t byte);
    void publish();

    std::string m_imagePath;
    std::string m_published;
    Frame m_ram;
    bool m_on = false;
    bool m_inverse = false;
    bool m_allLit = false;
    int m_mode = 2;  // addressing: 0 horizontal, 1 vertical, 2 page (the panel's reset mode)
    int m_col0 = 0, m_col1 = ssd1306::kWidth - 1, m_page0 = 0, m_page1 = ssd1306::kPages - 1;
    int m_col = 0, m_page = 0;
    bool m_wrapped = false;  // the RAM pointer came back to the window's start
};

}  // namespace vornapp::i2c
