// Puts a captured frame into the encoder's frame block: YUYV by copy, MJPEG by a bounded decode to
// planar YUV 4:2:2, the layout the block is declared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Copies the frame's bytes into the block; the caller checks that they fit.
void copy_yuyv_frame(const uint8_t* frame, size_t length, uint8_t* block);

class MjpegDecoder {
  public:
    // Frames of width x height into a block of blockSize bytes; padding is the row alignment of
    // the planes of a 4:2:2 JPEG, which is decoded straight into the block.
    MjpegDecoder(int width, int height, int padding, size_t blockSize);
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    bool ready() const { return handle_ != nullptr; }

    // Decodes one JPEG into the block. A JPEG of another size, or one whose planes would not fit,
    // leaves the block as it was (false). Other subsamplings are decoded apart and converted to
    // 4:2:2.
    bool decode_mjpeg_frame(const uint8_t* jpeg, size_t length, uint8_t* block);

  private:
    void* handle_;
    int width_;
    int height_;
    int padding_;
    size_t blockSize_;
    std::vector<uint8_t> chroma_;  // the chroma planes of a JPEG that is not 4:2:2
};
