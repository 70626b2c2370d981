// The input buffer of the stream parsers: bytes are appended as room allows and handed to the
// parser's scan, which returns how many bytes at the front it is done with; the rest waits for
// more input. A scan must consume something from a full buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

template <size_t N>
class ScanBuffer {
  public:
    // scan(const uint8_t* bytes, size_t have) -> bytes consumed
    template <typename Scan>
    void feed(const uint8_t* data, size_t length, Scan&& scan) {
        while (length > 0) {
            size_t n = std::min(length, N - have_);
            std::memcpy(bytes_ + have_, data, n);
            have_ += n;
            data += n;
            length -= n;
            size_t used = scan(static_cast<const uint8_t*>(bytes_), have_);
            std::memmove(bytes_, bytes_ + used, have_ - used);
            have_ -= used;
        }
    }

  private:
    uint8_t bytes_[N];
    size_t have_ = 0;
};
