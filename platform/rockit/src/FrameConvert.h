// Frame block layouts of the encoder's pixel formats and their conversion to I420 (libyuv).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rockit {

// Bytes a frame block of that format and stride must hold; 0 for an unknown format.
uint64_t frame_bytes(uint32_t pixelFormat, uint32_t virWidth, uint32_t virHeight);

// An I420 picture of a fixed size in one buffer.
class I420Buffer {
  public:
    I420Buffer(int width, int height);
    uint8_t* plane(int i) { return data_.data() + offsets_[i]; }
    const uint8_t* plane(int i) const { return data_.data() + offsets_[i]; }
    int stride(int i) const { return i == 0 ? width_ : (width_ + 1) / 2; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    int width_;
    int height_;
    size_t offsets_[3];
    std::vector<uint8_t> data_;
};

// Converts a frame block to I420; false for an unknown format.
bool to_i420(const uint8_t* src, uint32_t pixelFormat, int virWidth, int virHeight, I420Buffer& dst);

}  // namespace rockit
