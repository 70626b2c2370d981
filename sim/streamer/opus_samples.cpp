// Writes a few seconds of a two-tone stereo signal as Opus packets of 20 ms, one packet per file:
// <dir>/sample-0.opus, sample-1.opus, ... (the streamer's audio track reads them in a loop).
#include <opus/opus.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [SECONDS]\n", argv[0]);
        return 2;
    }
    // The directory must already exist, because fopen creates only the file.
    const std::string dir = argv[1];
    // Text that is not a number becomes 0, which writes no files and still ends with success.
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    constexpr int kRate = 48000, kChannels = 2, kFrame = kRate / 50;  // 20 ms

    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(kRate, kChannels, OPUS_APPLICATION_AUDIO, &error);
    if (error != OPUS_OK) {
        std::fprintf(stderr, "opus_encoder_create: %s\n", opus_strerror(error));
        return 1;
    }
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));

    // Left and right samples alternate: 960 per channel, 1920 values in all.
    std::vector<opus_int16> pcm(kFrame * kChannels);
    std::vector<unsigned char> packet(4000);
    const int frames = seconds * 50;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < kFrame; ++i) {
            // Time runs on from frame to frame. Restarting it in each frame would break the wave
            // at every boundary, since 20 ms holds 8.8 periods of 440 Hz.
            double t = static_cast<double>(f * kFrame + i) / kRate;
            pcm[i * 2] = static_cast<opus_int16>(8000 * std::sin(2 * M_PI * 440 * t));
            pcm[i * 2 + 1] = static_cast<opus_int16>(8000 * std::sin(2 * M_PI * 660 * t));
        }
        // The frame size counts samples per channel (960), not the length of the vector. At 64
        // kbit/s a packet averages about 160 bytes, well within the buffer.
        opus_int32 n =
            opus_encode(encoder, pcm.data(), kFrame, packet.data(), static_cast<opus_int32>(packet.size()));
        if (n < 0) {
            std::fprintf(stderr, "opus_encode: %s\n", opus_strerror(n));
            return 1;
        }
        // Numbers run from 0 without gaps or padding, as FileParser expects; 5 seconds give
        // sample-0 to sample-249.
        std::string path = dir + "/sample-" + std::to_string(f) + ".opus";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr ||
            std::fwrite(packet.data(), 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
            std::perror(path.c_str());
            return 1;
        }
        std::fclose(file);
    }
    opus_encoder_destroy(encoder);
    return 0;
}
