// Test helpers for the simulated external module: a board with the "file" backend and the
// decoded screen image.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vornapp/Defaults.h"
#include "vornapp/FileUtil.h"
#include "vornapp/i2c/Frame.h"

// Lays out the board configuration before anything reads it (it is read once per process).
inline void use_simulated_module(const std::string& extra = "") {
    ASSERT_TRUE(vornapp::write_file_atomic(vornapp::Defaults::board_config_file,
                                           R"({"externalModuleBackend": "file")" + extra + "}"));
}

// The 128x64 P5 image the simulated panel shows; nothing when it is missing or malformed.
inline std::optional<vornapp::i2c::Frame> decode_screen(const std::string& path) {
    const std::string header = "P5\n128 64\n255\n";
    auto image = vornapp::read_file(path);
    if (!image || image->size() != header.size() + 128 * 64 || image->compare(0, header.size(), header) != 0)
        return std::nullopt;
    vornapp::i2c::Frame frame;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            const auto v = static_cast<unsigned char>((*image)[header.size() + y * 128 + x]);
            if (v != 0 && v != 255)
                return std::nullopt;
            frame.set(x, y, v == 255);
        }
    return frame;
}

// A frame as 64 lines of 128 characters, '#' lit and '.' dark.
inline std::string frame_art(const vornapp::i2c::Frame& frame) {
    std::string art;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x)
            art += frame.get(x, y) ? '#' : '.';
        art += '\n';
    }
    return art;
}
