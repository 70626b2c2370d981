// RTP state of one track and the packetizers (H.264 FU-A, H.265 FU, G.711, G.726).
#pragma once
#include <stdint.h>

struct rtp_enc {
    uint8_t pt;
    uint16_t seq;
    uint32_t ssrc;
    uint32_t sample_rate;
    uint8_t channels;
};

#define RTP_HEADER_SIZE 12

// The RTP timestamp of a time in microseconds at the track's clock rate.
uint32_t rtp_enc_timestamp(const rtp_enc* e, uint64_t ts_us);

// Each packetizer writes into pktbufs[i] (capacity pktsizes[i]) for i below count, sets each used
// pktsizes[i] to the packet length and returns the packet count, or -1 for a bad argument.
int rtp_enc_h264(rtp_enc* e, const uint8_t* frame, int len, uint64_t ts, uint8_t* pktbufs[], int pktsizes[],
                 int count);
int rtp_enc_h265(rtp_enc* e, const uint8_t* frame, int len, uint64_t ts, uint8_t* pktbufs[], int pktsizes[],
                 int count);
int rtp_enc_g711(rtp_enc* e, const uint8_t* frame, int len, uint64_t ts, uint8_t* pktbufs[], int pktsizes[],
                 int count);
int rtp_enc_g726(rtp_enc* e, const uint8_t* frame, int len, uint64_t ts, uint8_t* pktbufs[], int pktsizes[],
                 int count);
