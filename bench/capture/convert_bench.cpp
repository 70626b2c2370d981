// Camera frames to the encoder's I420: MJPEG (decode into the 4:2:2 frame block, then to I420)
// beside TurboJPEG's own decode of the same JPEG, the floor; YUYV (copy into the block, then to
// I420) beside a plain copy of the frame.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstring>
#include <vector>

#include "FrameConvert.h"
#include "FrameConverter.h"
#include "rockit/mpi.h"
#include "vornapp/Logger.h"

namespace {

// A 4:2:2 JPEG of a busy test picture, as a USB camera sends it.
std::vector<uint8_t> make_jpeg(int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>((x ^ y) & 0xff);
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_422, 85, 0);
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

void size_args(benchmark::internal::Benchmark* b) {
    b->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

void BM_MjpegToI420(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> jpeg = make_jpeg(w, h), block(static_cast<size_t>(w) * h * 2);
    MjpegDecoder decoder(w, h, 1, block.size());
    rockit::I420Buffer i420(w, h);
    for (auto _ : state) {
        decoder.decode_mjpeg_frame(jpeg.data(), jpeg.size(), block.data());
        rockit::to_i420(block.data(), RK_PIXFMT_YUV422P, w, h, i420);
        benchmark::DoNotOptimize(i420.plane(0));
    }
    state.SetLabel("JPEG " + std::to_string(jpeg.size() / 1024) + " KiB");
}
BENCHMARK(BM_MjpegToI420)->Apply(size_args);

void BM_TurboJpegDecodeFloor(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> jpeg = make_jpeg(w, h), yuv(static_cast<size_t>(w) * h * 2);
    tjhandle tj = tjInitDecompress();
    for (auto _ : state) {
        tjDecompressToYUV2(tj, jpeg.data(), jpeg.size(), yuv.data(), w, 1, h, TJFLAG_FASTDCT);
        benchmark::DoNotOptimize(yuv.data());
    }
    tjDestroy(tj);
}
BENCHMARK(BM_TurboJpegDecodeFloor)->Apply(size_args);

void BM_YuyvToI420(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 2, 0x80), block(frame.size());
    rockit::I420Buffer i420(w, h);
    for (auto _ : state) {
        copy_yuyv_frame(frame.data(), frame.size(), block.data());
        rockit::to_i420(block.data(), RK_PIXFMT_YUYV422, w, h, i420);
        benchmark::DoNotOptimize(i420.plane(0));
    }
}
BENCHMARK(BM_YuyvToI420)->Apply(size_args);

void BM_MemcpyFloor(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 2;
    std::vector<uint8_t> frame(n, 0x80), block(n);
    for (auto _ : state) {
        std::memcpy(block.data(), frame.data(), n);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_MemcpyFloor)->Apply(size_args);

}  // namespace

int main(int argc, char** argv) {
    // The decoder's per-frame debug lines go to a logger that keeps errors only.
    vornapp::Logger::init_cleanup("bench-capture", "", 0, 4, 0, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
