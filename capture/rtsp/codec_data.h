// Codec data of a track (parameter sets, G.726 bit rate), NAL unit search, Base64 and SDP media lines.
#pragma once
#include <stdint.h>

struct codec_data_h264 {
    uint8_t sps[64];
    uint8_t pps[64];
    uint32_t sps_len;
    uint32_t pps_len;
};

struct codec_data_h265 {
    uint8_t vps[64];
    uint8_t sps[64];
    uint8_t pps[64];
    uint32_t vps_len;
    uint32_t sps_len;
    uint32_t pps_len;
};

struct codec_data_g726 {
    uint32_t bit_rate;
};

// Standard Base64, NUL-terminated; null when out_size leaves no room for the text and its NUL.
char* rtsp_base64_encode(char* out, int out_size, const uint8_t* in, int in_len);

// The first start code (00 00 01 or 00 00 00 01) in data, with nal_len the bytes up to the next
// start code or the end; null when there is none.
const uint8_t* rtsp_find_nalu(const uint8_t* data, int len, int* nal_len);

int rtsp_codec_data_parse_from_user_h264(const uint8_t* data, int len, codec_data_h264* pst_codec_data);
int rtsp_codec_data_parse_from_user_h265(const uint8_t* data, int len, codec_data_h265* pst_codec_data);
int rtsp_codec_data_parse_from_user_g726(const uint8_t* data, int len, codec_data_g726* pst_codec_data);
int rtsp_codec_data_parse_from_frame_h264(const uint8_t* frame, int len, codec_data_h264* pst_codec_data);
int rtsp_codec_data_parse_from_frame_h265(const uint8_t* frame, int len, codec_data_h265* pst_codec_data);

// SDP media sections; each returns the number of characters written into buf (at most size - 1).
int rtsp_sdp_video_h264(int pt, int sample_rate, const codec_data_h264* pst_codec_data, char* buf, int size);
int rtsp_sdp_video_h265(int pt, int sample_rate, const codec_data_h265* pst_codec_data, char* buf, int size);
int rtsp_sdp_audio_pcma(int pt, int sample_rate, int channels, char* buf, int size);
int rtsp_sdp_audio_pcmu(int pt, int sample_rate, int channels, char* buf, int size);
int rtsp_sdp_audio_g726(int pt, int sample_rate, int channels, const codec_data_g726* pst_codec_data,
                        char* buf, int size);
