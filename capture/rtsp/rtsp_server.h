// RTSP 1.0 server on its caller's thread: sessions by URL path with one H.264/H.265 video track and
// one G.711/G.726 audio track, clients over RTP/UDP or interleaved TCP. Nothing here blocks.
#pragma once
#include <stdint.h>

struct rtsp_server;
struct rtsp_session;

enum {
    RTSP_CODEC_ID_NONE = 0,
    RTSP_CODEC_ID_VIDEO_H264 = 0x0001,
    RTSP_CODEC_ID_VIDEO_H265 = 0x0002,
    RTSP_CODEC_ID_AUDIO_G711A = 0x4001,
    RTSP_CODEC_ID_AUDIO_G711U = 0x4002,
    RTSP_CODEC_ID_AUDIO_G726 = 0x4003,
};

// A port of 0 or less means 554. Null on failure.
rtsp_server* rtsp_create_server(int port);
void rtsp_destroy_server(rtsp_server* server);

rtsp_session* rtsp_new_session(rtsp_server* server, const char* path);
rtsp_session* rtsp_new_session_h264(rtsp_server* server, const char* path);
void rtsp_del_session(rtsp_session* session);

// Tracks; data are optional codec data (parameter sets, or the G.726 bit rate as a u32). 0 or -1.
int rtsp_set_video(rtsp_session* session, int codec_id, const void* data, int len);
int rtsp_set_audio(rtsp_session* session, int codec_id, const void* data, int len);
int rtsp_set_audio_sample_rate(rtsp_session* session, int sample_rate);
int rtsp_set_audio_channels(rtsp_session* session, int channels);

// One pump: accepts, answers requests, sends pending packets. -1 on failure, 0 idle, 1 otherwise.
int rtsp_do_event(rtsp_server* server);

// Queues one encoded frame (media time ts in microseconds) and serves the playing clients; len or -1.
int rtsp_tx_video(rtsp_session* session, const void* frame, int len, uint64_t ts);
int rtsp_server_tx_video(rtsp_server* server, rtsp_session* session, const void* frame, int len, uint64_t ts);
int rtsp_tx_audio(rtsp_session* session, const void* frame, int len, uint64_t ts);

// Stores ntp_us - media_us as the track's clock offset for the sender reports.
int rtsp_video_clock_sync(rtsp_session* session, uint64_t media_us, uint64_t ntp_us);
int rtsp_audio_clock_sync(rtsp_session* session, uint64_t media_us, uint64_t ntp_us);

// Microseconds: the monotonic clock, the wall clock since 1970, the wall clock since 1900.
uint64_t rtsp_monotonic_usec(void);
uint64_t rtsp_gettime_usec(void);
uint64_t rtsp_ntp_usec(void);
