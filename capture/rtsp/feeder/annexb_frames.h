// Splits an H.264 or H.265 Annex-B elementary stream into access units.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

struct annexb_frame {
    size_t offset;
    size_t size;
};

// codec_id: 1 H.264, 2 H.265 (the server's video codec ids).
std::vector<annexb_frame> annexb_split_frames(const uint8_t* data, size_t len, int codec_id);
