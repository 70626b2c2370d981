// Constants shared by the streamer's sources.
#pragma once

#include <cstddef>

// Format parameters of the Opus audio track.
inline constexpr const char* kOpusFormatParameters =
    "minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1";

// H.264 format parameters offered when the stream's own do not name a profile.
inline constexpr const char* kDefaultH264ProfileLevelId = "42e01f";

// The largest signalling message read, on the relay and the signalling clients: a larger one
// closes its connection (WebSocket code 1009).
inline constexpr size_t kSignalingMessageMax = 1 << 20;
