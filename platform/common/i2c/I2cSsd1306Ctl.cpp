#include "i2c/Ssd1306Ctl.h"

#include <vector>

namespace vornapp::i2c {

bool Ssd1306Ctl::command(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> out{ssd1306::kCommandStream};
    out.insert(out.end(), bytes);
    return m_bus->transfer(kScreenAddress, out.data(), out.size(), nullptr, 0, &m_error);
}

bool Ssd1306Ctl::init() {
    return command({0xAE,         // display off
                    0xD5, 0x80,   // clock divide 1, oscillator default
                    0xA8, 0x3F,   // multiplex 64 lines
                    0xD3, 0x00,   // no display offset
                    0x40,         // start line 0
                    0x8D, 0x14,   // charge pump on
                    0x20, 0x00,   // horizontal addressing
                    0xA1, 0xC8,   // column 127 to SEG0, COM scan from the bottom: upright as mounted
                    0xDA, 0x12,   // alternative COM pins
                    0x81, 0xCF,   // contrast
                    0xD9, 0xF1,   // pre-charge
                    0xDB, 0x40,   // VCOMH deselect level
                    0xA4, 0xA6})  // show the RAM, not inverted
           && show(Frame{}) && command({0xAF});
}

bool Ssd1306Ctl::show(const Frame& frame) {
    if (!command({0x21, 0, ssd1306::kWidth - 1, 0x22, 0, ssd1306::kPages - 1}))
        return false;
    std::vector<uint8_t> out(ssd1306::kWidth + 1);
    out[0] = ssd1306::kDataStream;
    for (int page = 0; page < ssd1306::kPages; ++page) {
        const uint8_t* row = frame.bytes().data() + page * ssd1306::kWidth;
        std::copy(row, row + ssd1306::kWidth, out.begin() + 1);
        if (!m_bus->transfer(kScreenAddress, out.data(), out.size(), nullptr, 0, &m_error))
            return false;
    }
    return true;
}

}  // namespace vornapp::i2c
