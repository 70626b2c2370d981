// Test helpers for the simulated external module: a board with the "file" backend and screen
// pictures as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/FileUtil.h"
#include "i2c/Frame.h"
#include "settings/Defaults.h"

// Lays out the board configuration before anything reads it (it is read once per process).
inline void use_simulated_module(const std::string& extra = "") {
    ASSERT_TRUE(vornapp::write_file_atomic(vornapp::Defaults::board_config_file,
                                           R"({"externalModuleBackend": "file")" + extra + "}"));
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
