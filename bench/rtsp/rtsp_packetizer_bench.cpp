// Packetizer throughput: one NAL unit of 1 KB, 17 KB or 200 KB into 1456-byte RTP packets, and the
// NAL search over a frame of such units.
#include <benchmark/benchmark.h>

#include <vector>

#include "codec_data.h"
#include "rtp_enc.h"

namespace {

// Measures how fast the RTP encoders cut one synthetic NAL unit into packets, and how fast the
// start code search walks a frame. The units built here, a four-byte start code, a header byte and
// filler, feed both measurements. One template drives the two encoders over packet buffers
// prepared before the timed loop, so allocation stays out of the figures. Filler bytes are forced
// odd and so never zero: i = 1 gives 38 | 1 = 39.
std::vector<uint8_t> make_nal(size_t len, uint8_t header) {
    std::vector<uint8_t> v = {0, 0, 0, 1, header};
    for (size_t i = 1; i < len; i++)
        v.push_back((uint8_t)(i * 31 + 7) | 1);  // no start code inside
    return v;
}

template <int (*Enc)(rtp_enc*, const uint8_t*, int, uint64_t, uint8_t**, int*, int)>
void BM_Packetize(benchmark::State& state, uint8_t header) {
    std::vector<uint8_t> nal = make_nal((size_t)state.range(0), header);
    // 600 packets of 1456 bytes hold 873600 bytes, well above the largest unit of 204800 bytes
    // plus packet headers.
    const int count = 600;
    std::vector<uint8_t> area((size_t)count * 1456);
    std::vector<uint8_t*> bufs(count);
    std::vector<int> sizes(count);
    rtp_enc e{96, 0, 0, 90000, 0};
    for (int i = 0; i < count; i++) {
        bufs[(size_t)i] = area.data() + (size_t)i * 1456;
        sizes[(size_t)i] = 1456;
    }
    uint64_t ts = 0;
    for (auto _ : state) {
        int n = Enc(&e, nal.data(), (int)nal.size(), ts += 33333, bufs.data(), sizes.data(), count);
        // The encoder leaves packet lengths in sizes, so the n entries it used must be full
        // capacities again before the next pass.
        for (int i = 0; i < n; i++)
            sizes[(size_t)i] = 1456;  // the capacities the server gives again
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)nal.size());
}

void BM_PacketizeH264(benchmark::State& state) {
    // The low five bits of 0x65 give type 5, a key frame slice.
    BM_Packetize<rtp_enc_h264>(state, 0x65);
}
void BM_PacketizeH265(benchmark::State& state) {
    // H.265 keeps the type in the six bits above the lowest: 0x26 >> 1 is 19, also a key frame
    // slice.
    BM_Packetize<rtp_enc_h265>(state, 0x26);
}

void BM_FindNalu(benchmark::State& state) {
    std::vector<uint8_t> frame;
    for (int i = 0; i < 4; i++) {
        std::vector<uint8_t> n = make_nal((size_t)state.range(0) / 4, 0x65);
        frame.insert(frame.end(), n.begin(), n.end());
    }
    for (auto _ : state) {
        const uint8_t* p = frame.data();
        int left = (int)frame.size(), len = 0;
        // The returned pointer is at the start code and len includes it, so p lands on the next
        // start code. After the fourth unit left is 0 and the search returns NULL.
        while (const uint8_t* nal = rtsp_find_nalu(p, left, &len)) {
            left -= (int)(nal + len - p);
            p = nal + len;
        }
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)frame.size());
}

}  // namespace

BENCHMARK(BM_PacketizeH264)->Arg(1024)->Arg(17 * 1024)->Arg(200 * 1024);
BENCHMARK(BM_PacketizeH265)->Arg(1024)->Arg(17 * 1024)->Arg(200 * 1024);
BENCHMARK(BM_FindNalu)->Arg(17 * 1024)->Arg(200 * 1024);
BENCHMARK_MAIN();
