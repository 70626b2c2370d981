// Texts shared by the streamer's sources.
#pragma once

// Format parameters of the Opus audio track.
inline constexpr const char* kOpusFormatParameters =
    "minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1";

// H.264 format parameters offered when the stream's own do not name a profile.
inline constexpr const char* kDefaultH264ProfileLevelId = "42e01f";
