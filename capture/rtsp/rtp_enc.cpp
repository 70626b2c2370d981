// RTP packetizers: single NAL unit and fragmentation units for H.264 (RFC 6184) and H.265
// (RFC 7798), and plain packets for G.711 and G.726.
#include "rtp_enc.h"

#include <string.h>

// Turns a NAL unit or audio frame into RTP packets in buffers the caller supplies. Video goes
// through packetize_nal, to which each codec passes its header sizes and a writer for the fragment
// header; G.726 takes the G.711 path. Every packet advances the sequence number held in rtp_enc,
// so packets must be built in sending order. Timestamps scale microseconds to the clock rate:
// 1000000 at 90000 Hz gives 90000, and the 32-bit result wraps.
uint32_t rtp_enc_timestamp(const rtp_enc* e, uint64_t ts_us) {
    return (uint32_t)(ts_us * e->sample_rate / 1000000);
}

// Writes the fixed 12-byte header in network byte order: version 2, without padding, extension or
// CSRC list. The 16-bit seq wraps from 65535 to 0.
static void put_header(uint8_t* p, rtp_enc* e, uint32_t ts, bool marker) {
    p[0] = 0x80;
    p[1] = (uint8_t)((marker ? 0x80 : 0) | (e->pt & 0x7f));
    p[2] = (uint8_t)(e->seq >> 8);
    p[3] = (uint8_t)e->seq;
    p[4] = (uint8_t)(ts >> 24);
    p[5] = (uint8_t)(ts >> 16);
    p[6] = (uint8_t)(ts >> 8);
    p[7] = (uint8_t)ts;
    p[8] = (uint8_t)(e->ssrc >> 24);
    p[9] = (uint8_t)(e->ssrc >> 16);
    p[10] = (uint8_t)(e->ssrc >> 8);
    p[11] = (uint8_t)e->ssrc;
    e->seq++;
}

// Skips a leading 00 00 01, then a leading 00 00 00 01.
static const uint8_t* skip_start_code(const uint8_t* p, int* len) {
    if (*len >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
        p += 3;
        *len -= 3;
    }
    if (*len >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) {
        p += 4;
        *len -= 4;
    }
    return p;
}

// One NAL unit: whole in one packet when it fits, else in fragmentation units whose header of
// fu_len bytes (after the RTP header) put_fu writes; hdr_len header bytes of the unit are dropped.
template <typename PutFu>
static int packetize_nal(rtp_enc* e, const uint8_t* nal, int len, uint64_t ts_us, uint8_t* pktbufs[],
                         int pktsizes[], int count, int hdr_len, int fu_len, PutFu put_fu) {
    if (!e || !nal || len <= 0 || !pktbufs || !pktsizes)
        return -1;
    const uint8_t* p = skip_start_code(nal, &len);
    // A unit shorter than its own NAL header gives zero packets rather than -1.
    if (len < hdr_len)
        return 0;
    uint32_t ts = rtp_enc_timestamp(e, ts_us);
    // Stays on the NAL header while p moves on, because each fragment header is derived from it.
    const uint8_t* hdr = p;
    int overhead = RTP_HEADER_SIZE + fu_len;
    int n = 0;
    for (; n < count && len > 0 && pktbufs[n] && pktsizes[n] > RTP_HEADER_SIZE; n++) {
        uint8_t* pkt = pktbufs[n];
        int cap = pktsizes[n];
        // Tried for the first packet only, since later p points inside a unit. With a 1400-byte
        // buffer, 1388 bytes still fit whole and 1389 are fragmented.
        if (n == 0 && len + RTP_HEADER_SIZE <= cap) {
            put_header(pkt, e, ts, true);
            memcpy(pkt + RTP_HEADER_SIZE, p, (size_t)len);
            pktsizes[n] = len + RTP_HEADER_SIZE;
            return 1;
        }
        // A buffer with no room for payload after the fragment header ends the unit here.
        if (cap <= overhead)
            break;
        // The fragment header carries the NAL header's fields, from which the receiver rebuilds
        // it, so it is not sent as payload.
        if (n == 0) {
            p += hdr_len;
            len -= hdr_len;
        }
        // For H.264 with 1400-byte buffers, a 1389-byte unit leaves 1388 bytes after its header:
        // the first fragment takes 1386, the second takes 2 and gets the marker and the end bit.
        bool last = n > 0 && len + overhead <= cap;
        int chunk = last ? len : cap - overhead;
        put_header(pkt, e, ts, last);
        put_fu(pkt + RTP_HEADER_SIZE, hdr, n == 0, last);
        memcpy(pkt + overhead, p, (size_t)chunk);
        pktsizes[n] = chunk + overhead;
        p += chunk;
        len -= chunk;
    }
    return n;
}

int rtp_enc_h264(rtp_enc* e, const uint8_t* frame, int len, uint64_t ts, uint8_t* pktbufs[], int pktsizes[],
                 int count) {
    return packetize_nal(e, frame, len, ts, pktbufs, pktsizes, count, 1, 2,
                         [](uint8_t* fu, const uint8_t* h, bool start, bool end) {
                             // Type 28 is FU-A; the unit's own type moves to the second byte.
                             // Header 0x65 gives 0x7c 0x85 in the first fragment.
                             fu[0] = (uint8_t)((h[0] & 0xe0) | 28);
                             fu[1] = (uint8_t)((h[0] & 0x1f) | (start ? 0x80 : 0) | (end ? 0x40 : 0));
                         });
}

int rtp_enc_h265(rtp_enc* e, const uint8_t* frame, int len, uint64_t ts, uint8_t* pktbufs[], int pktsizes[],
                 int count) {
    return packetize_nal(e, frame, len, ts, pktbufs, pktsizes, count, 2, 3,
                         [](uint8_t* fu, const uint8_t* h, bool start, bool end) {
                             // Type 49 is FU, placed in bits 1 to 6; the mask keeps the two outer
                             // bits. Header 0x26 0x01 (type 19) starts with 0x62 0x01 0x93.
                             fu[0] = (uint8_t)((h[0] & 0x81) | (49 << 1));
                             fu[1] = h[1];
                             fu[2] = (uint8_t)(((h[0] >> 1) & 0x3f) | (start ? 0x80 : 0) | (end ? 0x40 : 0));
                         });
}

int rtp_enc_g711(rtp_enc* e, const uint8_t* frame, int len, uint64_t ts_us, uint8_t* pktbufs[],
                 int pktsizes[], int count) {
    if (!e || !frame || len <= 0 || !pktbufs || !pktsizes)
        return -1;
    uint32_t ts = rtp_enc_timestamp(e, ts_us);
    int n = 0;
    for (; n < count && len > 0 && pktbufs[n] && pktsizes[n] > RTP_HEADER_SIZE; n++) {
        // With 1400-byte buffers, 3000 bytes become payloads of 1388, 1388 and 224.
        int chunk = len + RTP_HEADER_SIZE <= pktsizes[n] ? len : pktsizes[n] - RTP_HEADER_SIZE;
        put_header(pktbufs[n], e, ts, e->seq == 0);
        memcpy(pktbufs[n] + RTP_HEADER_SIZE, frame, (size_t)chunk);
        pktsizes[n] = chunk + RTP_HEADER_SIZE;
        frame += chunk;
        len -= chunk;
    }
    return n;
}

int rtp_enc_g726(rtp_enc* e, const uint8_t* frame, int len, uint64_t ts, uint8_t* pktbufs[], int pktsizes[],
                 int count) {
    return rtp_enc_g711(e, frame, len, ts, pktbufs, pktsizes, count);
}
