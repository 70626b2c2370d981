// A 128x64 one-bit picture of the screen, kept in the panel's RAM layout: byte page * 128 + x,
// bit y % 8 (page = y / 8), so a frame goes to the panel as it is.
#pragma once

#include <array>
#include <cstdint>

#include "i2c/Registers.h"

namespace vornapp::i2c {

class Frame {
  public:
    static constexpr int width = ssd1306::kWidth;
    static constexpr int height = ssd1306::kHeight;
    using Bytes = std::array<uint8_t, width * height / 8>;

    void clear() { m_bytes.fill(0); }
    // Points outside the frame are ignored, so widgets may draw past its edges.
    void set(int x, int y, bool lit = true) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        uint8_t& b = m_bytes[(y / 8) * width + x];
        const uint8_t bit = static_cast<uint8_t>(1u << (y % 8));
        b = lit ? (b | bit) : (b & ~bit);
    }
    bool get(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        return (m_bytes[(y / 8) * width + x] >> (y % 8)) & 1;
    }
    const Bytes& bytes() const { return m_bytes; }
    Bytes& bytes() { return m_bytes; }
    bool operator==(const Frame& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const Frame& other) const { return !(*this == other); }

  private:
    Bytes m_bytes{};
};

}  // namespace vornapp::i2c
