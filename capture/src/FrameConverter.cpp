/*
 * Writes a captured image into a block of fixed size, by plain copy or through TurboJPEG. The
 * decoder checks the header's dimensions and the room needed before it writes. A 4:2:2 image goes
 * straight into the block, a grey one gets constant chroma, and other subsamplings pass through a
 * scratch buffer that libyuv scales. The handle and that buffer are reused from frame to frame, so
 * one decoder must not run two decodes at once.
 */
#include "FrameConverter.h"

#include <libyuv/scale.h>
#include <turbojpeg.h>

#include <cstring>

#include "vornapp/Logger.h"

void copy_yuyv_frame(const uint8_t* frame, size_t length, uint8_t* block) {
    std::memcpy(block, frame, length);
}

// A failed tjInitDecompress does not throw; the caller must check ready() before decoding.
MjpegDecoder::MjpegDecoder(int width, int height, int padding, size_t blockSize)
    : handle_(tjInitDecompress()),
      width_(width),
      height_(height),
      padding_(padding < 1 ? 1 : padding),
      blockSize_(blockSize) {}

MjpegDecoder::~MjpegDecoder() {
    if (handle_ != nullptr)
        tjDestroy(handle_);
}

bool MjpegDecoder::decode_mjpeg_frame(const uint8_t* jpeg, size_t length, uint8_t* block) {
    int w = 0, h = 0, subsamp = -1;
    auto* src = const_cast<unsigned char*>(jpeg);
    auto size = static_cast<unsigned long>(length);
    if (tjDecompressHeader2(handle_, src, size, &w, &h, &subsamp) != 0) {
        vornapp::Logger::log(1, "JPEG header unreadable: %s", tjGetErrorStr2(handle_));
        return false;
    }
    vornapp::Logger::log(1, "JPEG Header: %i x %i, subsamp %i\n", w, h, subsamp);
    if (w != width_ || h != height_) {
        vornapp::Logger::log(1, "JPEG of %i x %i skipped: the capture size is %i x %i", w, h, width_,
                             height_);
        return false;
    }

    if (subsamp == TJSAMP_422) {
        unsigned long need = tjBufSizeYUV2(w, padding_, h, subsamp);
        // The size call returns -1 on error. For 640 x 480 with padding 1 the planes need 307200 +
        // 2 x 153600 = 614400 bytes.
        if (need == static_cast<unsigned long>(-1) || need > blockSize_) {
            vornapp::Logger::log(1, "JPEG planes of %lu bytes do not fit the frame block", need);
            return false;
        }
        if (tjDecompressToYUV2(handle_, src, size, block, w, padding_, h, TJFLAG_FASTDCT) != 0)
            vornapp::Logger::log(1, "JPEG decode: %s", tjGetErrorStr2(handle_));
        return true;
    }

    // Another subsampling: luma straight into the block, chroma apart, then scaled to 4:2:2.
    const int cw = (w + 1) / 2;
    const size_t ySize = static_cast<size_t>(w) * h;
    if (ySize + 2 * static_cast<size_t>(cw) * h > blockSize_)
        return false;
    uint8_t* y = block;
    uint8_t* u = block + ySize;
    uint8_t* v = u + static_cast<size_t>(cw) * h;
    if (subsamp == TJSAMP_GRAY) {
        // A grey JPEG has only a luma plane, so one pointer and one stride are enough; 128 below
        // is neutral chroma.
        if (tjDecompressToYUVPlanes(handle_, src, size, &y, w, &w, h, TJFLAG_FASTDCT) != 0)
            vornapp::Logger::log(1, "JPEG decode: %s", tjGetErrorStr2(handle_));
        std::memset(u, 128, 2 * static_cast<size_t>(cw) * h);
        return true;
    }
    const int sw = tjPlaneWidth(1, w, subsamp), sh = tjPlaneHeight(1, h, subsamp);
    if (sw <= 0 || sh <= 0)
        return false;
    chroma_.resize(2 * static_cast<size_t>(sw) * sh);
    unsigned char* planes[3] = {y, chroma_.data(), chroma_.data() + static_cast<size_t>(sw) * sh};
    int strides[3] = {w, sw, sw};
    if (tjDecompressToYUVPlanes(handle_, src, size, planes, w, strides, h, TJFLAG_FASTDCT) != 0)
        vornapp::Logger::log(1, "JPEG decode: %s", tjGetErrorStr2(handle_));
    // The target is half width and full height: 4:2:0 gets its rows doubled, 4:4:4 its columns
    // halved.
    libyuv::ScalePlane(planes[1], sw, sw, sh, u, cw, cw, h, libyuv::kFilterBox);
    libyuv::ScalePlane(planes[2], sw, sw, sh, v, cw, cw, h, libyuv::kFilterBox);
    return true;
}
