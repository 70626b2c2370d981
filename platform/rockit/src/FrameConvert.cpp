/*
 * Sizes a caller's frame block from its stride and converts the visible picture in it to I420
 * through libyuv, taking the picture size from the destination and the row and plane distances
 * from the virtual size.
 */
#include "FrameConvert.h"

#include <libyuv/convert.h>

#include "rockit/mpi.h"

namespace rockit {

uint64_t frame_bytes(uint32_t pixelFormat, uint32_t virWidth, uint32_t virHeight) {
    uint64_t w = virWidth, h = virHeight;
    switch (pixelFormat) {
        case RK_PIXFMT_YUYV422:
            // Two pixels share four bytes, so an odd width is rounded up: 5 pixels take 12 bytes a
            // row.
            return ((w + 1) / 2) * 4 * h;
        case RK_PIXFMT_YUV422P:
            return w * h + 2 * ((w + 1) / 2) * h;
        case RK_PIXFMT_BGR888:
            return 3 * w * h;
        default:
            return 0;
    }
}

I420Buffer::I420Buffer(int width, int height) : width_(width), height_(height) {
    size_t y = static_cast<size_t>(width) * height;
    // Chroma is halved both ways and rounded up: 5 x 3 has 15 luma bytes and two planes of 3 x 2.
    size_t c = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    offsets_[0] = 0;
    offsets_[1] = y;
    offsets_[2] = y + c;
    data_.resize(y + 2 * c);
}

bool to_i420(const uint8_t* src, uint32_t pixelFormat, int virWidth, int virHeight, I420Buffer& dst) {
    int w = dst.width(), h = dst.height();
    uint8_t* y = dst.plane(0);
    uint8_t* u = dst.plane(1);
    uint8_t* v = dst.plane(2);
    int sy = dst.stride(0), su = dst.stride(1), sv = dst.stride(2);
    switch (pixelFormat) {
        case RK_PIXFMT_YUYV422:
            return libyuv::YUY2ToI420(src, ((virWidth + 1) / 2) * 4, y, sy, u, su, v, sv, w, h) == 0;
        case RK_PIXFMT_YUV422P: {
            int cw = (virWidth + 1) / 2;
            // The chroma planes follow all virHeight rows, padding included.
            const uint8_t* su_src = src + static_cast<size_t>(virWidth) * virHeight;
            const uint8_t* sv_src = su_src + static_cast<size_t>(cw) * virHeight;
            return libyuv::I422ToI420(src, virWidth, su_src, cw, sv_src, cw, y, sy, u, su, v, sv, w, h) == 0;
        }
        case RK_PIXFMT_BGR888:
            // libyuv's RGB24 lies in memory as B, G, R.
            return libyuv::RGB24ToI420(src, 3 * virWidth, y, sy, u, su, v, sv, w, h) == 0;
        default:
            return false;
    }
}

}  // namespace rockit
