// Stream queue, codec data, SDP media sections and the RTP packetizers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_data.h"
#include "rtp_enc.h"
#include "stream_queue.h"

namespace {

// Checks the packet ring, the RTP packetizers, the codec data parsers and the SDP text against
// values written out by hand. The packetizer tests build a unit with nal(), hand the buffers of
// Packets to the encoder, then read the RTP bytes back, for H.264 joining the fragments into the
// unit again. Each test makes its own queue, encoder state and codec data, so they do not depend
// on each other's order.
TEST(StreamQueue, HoldsCountMinusOneAndTracksReaders) {
    stream_queue* q = streamq_alloc(16, 3);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(streamq_push(q), 1);
    EXPECT_EQ(streamq_push(q), 2);
    EXPECT_EQ(streamq_push(q), -1);  // full
    EXPECT_EQ(streamq_pop(q), 1);
    // Two pushes and one pop leave head 1 and tail 2, so slot 1 alone is in use.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(streamq_inused(q, i), i == 1 ? 1 : 0) << i;
    EXPECT_EQ(streamq_query(q, 3, NULL, NULL), -1);
    EXPECT_EQ(streamq_query(q, -1, NULL, NULL), -1);
    streamq_free(q);
    EXPECT_EQ(streamq_alloc(0, 3), nullptr);
    EXPECT_EQ(streamq_alloc(16, -1), nullptr);
}

TEST(StreamQueue, InUseAcrossTheWrap) {
    stream_queue* q = streamq_alloc(8, 5);
    // Four pushes fill the ring of five, three pops bring head to 3, and the two pushes after them
    // carry tail from 4 over 0 to 1.
    for (int i = 0; i < 4; i++)
        streamq_push(q);
    for (int i = 0; i < 3; i++)
        streamq_pop(q);
    streamq_push(q);
    streamq_push(q);  // head 3, tail 1
    ASSERT_EQ(streamq_head(q), 3);
    ASSERT_EQ(streamq_tail(q), 1);
    std::vector<int> in_use;
    for (int i = 0; i < 5; i++)
        in_use.push_back(streamq_inused(q, i));
    EXPECT_EQ(in_use, (std::vector<int>{1, 0, 0, 1, 1}));
    // Each pop gives the new head, which passes from 4 to 0; at 1 it meets tail and the ring is
    // empty.
    EXPECT_EQ(streamq_pop(q), 4);
    EXPECT_EQ(streamq_pop(q), 0);
    EXPECT_EQ(streamq_pop(q), 1);
    EXPECT_EQ(streamq_pop(q), -1);  // empty
    streamq_free(q);
}

// Builds a start code and a unit of len bytes, its header byte included. Neighbouring body bytes
// differ by 7 modulo 256, so two zeros never follow each other and the body cannot hold a start
// code.
std::vector<uint8_t> nal(int len, uint8_t header, bool four_byte = true) {
    std::vector<uint8_t> v = four_byte ? std::vector<uint8_t>{0, 0, 0, 1} : std::vector<uint8_t>{0, 0, 1};
    v.push_back(header);
    for (int i = 1; i < len; i++)
        v.push_back((uint8_t)(i * 7 + 3));
    return v;
}

// Output buffers for an encoder call. An entry of sizes holds the capacity going in and the packet
// length coming out; entries of unused packets keep the capacity. The pointers lead into bufs, so
// a copy of this struct would still point at the buffers of the first.
struct Packets {
    std::vector<std::vector<uint8_t>> bufs;
    std::vector<uint8_t*> ptrs;
    std::vector<int> sizes;
    Packets(int count, int cap)
        : bufs((size_t)count, std::vector<uint8_t>((size_t)cap)), sizes((size_t)count, cap) {
        for (auto& b : bufs)
            ptrs.push_back(b.data());
    }
    // The marker is the top bit of the second RTP header byte; the other seven are the payload
    // type.
    bool marker(int i) const { return bufs[(size_t)i][1] & 0x80; }
};

TEST(RtpEncH264, SingleAndFragmented) {
    // A 1456-byte packet has 1444 bytes after the 12-byte RTP header, so a unit of 1444 goes out
    // whole. One byte more needs fragments: the unit's header byte is dropped and two FU bytes are
    // added, leaving 1442 a packet, so the 1444 remaining bytes split into 1442 and 2, the last
    // packet being 2 + 14 = 16.
    struct Case {
        int nal_len;
        std::vector<int> sizes;
    } cases[] = {
        {1444, {1456}},
        {1445, {1456, 16}},
        {4000, {1456, 1456, 1115 + 14}},  // 3999 bytes after the header: 1442 + 1442 + 1115
    };
    for (const Case& c : cases) {
        rtp_enc e{96, 0, 0x11223344, 90000, 0};
        std::vector<uint8_t> in = nal(c.nal_len, 0x65);
        Packets p(8, 1456);
        int n = rtp_enc_h264(&e, in.data(), (int)in.size(), 1000000, p.ptrs.data(), p.sizes.data(), 8);
        ASSERT_EQ(n, (int)c.sizes.size()) << c.nal_len;
        std::vector<uint8_t> payload;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(p.sizes[(size_t)i], c.sizes[(size_t)i]) << c.nal_len << " packet " << i;
            const uint8_t* b = p.bufs[(size_t)i].data();
            EXPECT_EQ(b[0], 0x80);
            EXPECT_EQ(b[1] & 0x7f, 96);
            EXPECT_EQ((b[2] << 8) | b[3], i);
            // One second of media time on the 90000 Hz clock; all fragments of a unit carry the
            // same timestamp.
            EXPECT_EQ((uint32_t)((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]), 90000u);
            EXPECT_EQ(p.marker(i), i == n - 1);
            if (n == 1) {
                payload.assign(b + 12, b + p.sizes[0]);
                continue;
            }
            // The first FU byte keeps the top three bits of the unit's header and has type 28. The
            // second has the original type with 0x80 on the first fragment and 0x40 on the last.
            EXPECT_EQ(b[12], (0x65 & 0xe0) | 28);
            EXPECT_EQ(b[13], (0x65 & 0x1f) | (i == 0 ? 0x80 : 0) | (i == n - 1 ? 0x40 : 0));
            // The unit's header byte is not sent as such, so it is put together from the two FU
            // bytes once.
            if (i == 0)
                payload.push_back((uint8_t)((b[12] & 0xe0) | (b[13] & 0x1f)));
            payload.insert(payload.end(), b + 14, b + p.sizes[(size_t)i]);
        }
        // The four start code bytes are not part of what is sent.
        EXPECT_EQ(payload, std::vector<uint8_t>(in.begin() + 4, in.end())) << c.nal_len;
        EXPECT_EQ(e.seq, n);
    }
}

TEST(RtpEncH265, FragmentedUnit) {
    rtp_enc e{96, 0, 0, 90000, 0};
    // H.265 has a two-byte header: the second byte is inserted after the 3-byte start code and the
    // first header byte, and one body byte is removed to keep the unit at 3000.
    std::vector<uint8_t> in = nal(3000, 0x26, false);  // IDR_W_RADL, type 19
    in.insert(in.begin() + 4, 0x01);                   // second header byte
    in.pop_back();
    Packets p(4, 1456);
    int n = rtp_enc_h265(&e, in.data(), (int)in.size(), 0, p.ptrs.data(), p.sizes.data(), 4);
    ASSERT_EQ(n, 3);
    // Three FU bytes leave 1441 a packet. The 2998 bytes after the header split into 1441, 1441
    // and 116, and 116 + 15 = 131. The fourth buffer is unused and keeps its capacity.
    EXPECT_EQ(p.sizes, (std::vector<int>{1456, 1456, 131, 1456}));
    for (int i = 0; i < 3; i++) {
        const uint8_t* b = p.bufs[(size_t)i].data();
        // The type sits in bits 1 to 6, so it is replaced by 49 while the bits in 0x81 stay.
        EXPECT_EQ(b[12], (0x26 & 0x81) | (49 << 1));
        EXPECT_EQ(b[13], 0x01);
        EXPECT_EQ(b[14], 19 | (i == 0 ? 0x80 : 0) | (i == 2 ? 0x40 : 0));
        EXPECT_EQ(p.marker(i), i == 2);
    }
}

TEST(RtpEnc, BufferLimits) {
    rtp_enc e{96, 0, 0, 90000, 0};
    std::vector<uint8_t> in = nal(4000, 0x65);
    Packets one(1, 1456);
    // With too few buffers the result counts the packets written; the rest of the unit is left out
    // and no error is returned.
    EXPECT_EQ(rtp_enc_h264(&e, in.data(), (int)in.size(), 0, one.ptrs.data(), one.sizes.data(), 1), 1);
    // Capacities with no room for payload after the FU header write nothing past them.
    for (int cap : {13, 14}) {
        Packets tiny(4, cap);
        EXPECT_EQ(rtp_enc_h264(&e, in.data(), (int)in.size(), 0, tiny.ptrs.data(), tiny.sizes.data(), 4), 0)
            << cap;
    }
    // The H.265 headers take 12 + 3 = 15 bytes, one more than for H.264, so 15 is the largest
    // capacity without room for payload.
    Packets tiny(4, 15);
    EXPECT_EQ(rtp_enc_h265(&e, in.data(), (int)in.size(), 0, tiny.ptrs.data(), tiny.sizes.data(), 4), 0);
    // Missing input gives -1, which differs from the 0 for buffers that are too small.
    EXPECT_EQ(rtp_enc_h264(&e, NULL, 10, 0, one.ptrs.data(), one.sizes.data(), 1), -1);
    EXPECT_EQ(rtp_enc_h264(&e, in.data(), 0, 0, one.ptrs.data(), one.sizes.data(), 1), -1);
}

TEST(RtpEnc, AudioPacketsAndTimestamps) {
    rtp_enc e{97, 0, 0, 8000, 1};
    std::vector<uint8_t> in(3000, 0x55);
    Packets p(4, 1456);
    int n = rtp_enc_g711(&e, in.data(), (int)in.size(), 1000000, p.ptrs.data(), p.sizes.data(), 4);
    ASSERT_EQ(n, 3);
    // Audio is cut into pieces of 1444 bytes: 1444, 1444 and 112, the last making a packet of 124.
    EXPECT_EQ(p.sizes, (std::vector<int>{1456, 1456, 3000 - 2 * 1444 + 12, 1456}));
    EXPECT_TRUE(p.marker(0));  // sequence number 0
    EXPECT_FALSE(p.marker(1));
    EXPECT_EQ(rtp_enc_timestamp(&e, 1000000), 8000u);
    rtp_enc v{96, 0, 0, 90000, 0};
    EXPECT_EQ(rtp_enc_timestamp(&v, 1000000), 90000u);
}

TEST(CodecData, FindNaluForms) {
    const uint8_t data[] = {9, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65};
    int len = 0;
    // The result points at the start code and the length includes it. The leading 9 belongs to no
    // unit and is skipped.
    const uint8_t* p = rtsp_find_nalu(data, sizeof(data), &len);
    ASSERT_EQ(p, data + 1);
    EXPECT_EQ(len, 6);  // up to the 4-byte start code
    // Goes on where the last unit ended, at offset 7, with the 10 bytes that are left.
    p = rtsp_find_nalu(p + len, (int)(sizeof(data) - 7), &len);
    ASSERT_EQ(p, data + 7);
    EXPECT_EQ(len, 6);
    p = rtsp_find_nalu(p + len, (int)(sizeof(data) - 13), &len);
    ASSERT_EQ(p, data + 13);
    EXPECT_EQ(len, 4);
    // Starts inside the last start code, so just 0, 1 and 0x65 are seen and no unit is found.
    EXPECT_EQ(rtsp_find_nalu(data + 14, 3, &len), nullptr);
    EXPECT_EQ(rtsp_find_nalu(data, 0, &len), nullptr);
}

TEST(CodecData, H264SetsGiveTheFmtpLine) {
    const uint8_t stream[] = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1F, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
    codec_data_h264 cd{};
    EXPECT_EQ(rtsp_codec_data_parse_from_user_h264(stream, sizeof(stream), &cd), 1);
    char sdp[512];
    rtsp_sdp_video_h264(96, 90000, &cd, sdp, sizeof(sdp));
    // The sets are encoded without their start codes: 67 42 00 1F gives Z0IAHw== and 68 CE 3C 80
    // gives aM48gA==.
    EXPECT_NE(
        std::string(sdp).find("a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHw==,aM48gA==\r\n"),
        std::string::npos)
        << sdp;
    // Without sets the fmtp line stays but leaves out the sprop part.
    codec_data_h264 empty{};
    rtsp_sdp_video_h264(96, 90000, &empty, sdp, sizeof(sdp));
    EXPECT_EQ(std::string(sdp),
              "m=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 "
              "packetization-mode=1\r\n");
    // A set longer than its field is cut to 64 bytes.
    std::vector<uint8_t> big = nal(200, 0x67);
    codec_data_h264 cut{};
    rtsp_codec_data_parse_from_user_h264(big.data(), (int)big.size(), &cut);
    EXPECT_EQ(cut.sps_len, 64u);
}

TEST(CodecData, H265NeedsAllThreeSets) {
    std::vector<uint8_t> s;
    // VPS, SPS and PPS; the shift puts the type in its place in the first header byte, for example
    // 32 as 0x40.
    for (uint8_t type : {32, 33, 34}) {
        std::vector<uint8_t> n = nal(6, (uint8_t)(type << 1));
        s.insert(s.end(), n.begin(), n.end());
    }
    codec_data_h265 cd{};
    // Each set takes 10 bytes with its start code, so 20 bytes hold the first two. The SDP then
    // has no fmtp line at all.
    EXPECT_EQ(rtsp_codec_data_parse_from_user_h265(s.data(), 20, &cd), 0);  // the PPS is cut off
    char sdp[512];
    rtsp_sdp_video_h265(96, 90000, &cd, sdp, sizeof(sdp));
    EXPECT_EQ(std::string(sdp).find("a=fmtp"), std::string::npos);
    EXPECT_EQ(rtsp_codec_data_parse_from_user_h265(s.data(), (int)s.size(), &cd), 1);
    rtsp_sdp_video_h265(96, 90000, &cd, sdp, sizeof(sdp));
    EXPECT_NE(std::string(sdp).find("a=fmtp:96 sprop-vps="), std::string::npos) << sdp;
    EXPECT_NE(std::string(sdp).find(";sprop-sps="), std::string::npos);
    EXPECT_NE(std::string(sdp).find(";sprop-pps="), std::string::npos);
}

TEST(CodecData, Base64Room) {
    const uint8_t in[] = {'a', 'b', 'c'};
    char out[5];
    // Three bytes give four characters and a NUL, so a room of 4 is one short and is refused.
    EXPECT_EQ(rtsp_base64_encode(out, 4, in, 3), nullptr);
    ASSERT_EQ(rtsp_base64_encode(out, 5, in, 3), out);
    EXPECT_STREQ(out, "YWJj");
    EXPECT_STREQ(rtsp_base64_encode(out, 5, in, 1), "YQ==");
    EXPECT_STREQ(rtsp_base64_encode(out, 5, in, 2), "YWI=");
}

TEST(CodecData, G726BitRate) {
    for (uint32_t rate : {16000u, 24000u, 32000u, 40000u}) {
        codec_data_g726 cd{};
        // The codec data are the four bytes of a u32 in the machine's own byte order.
        EXPECT_EQ(rtsp_codec_data_parse_from_user_g726((const uint8_t*)&rate, 4, &cd), 1) << rate;
        EXPECT_EQ(cd.bit_rate, rate);
    }
    uint32_t bad = 20000;
    codec_data_g726 cd{};
    EXPECT_EQ(rtsp_codec_data_parse_from_user_g726((const uint8_t*)&bad, 4, &cd), -1);
    uint32_t r = 24000;
    rtsp_codec_data_parse_from_user_g726((const uint8_t*)&r, 4, &cd);
    char sdp[256];
    rtsp_sdp_audio_g726(97, 8000, 1, &cd, sdp, sizeof(sdp));
    // The encoding name carries the rate in kbit/s, so 24000 gives G726-24.
    EXPECT_EQ(std::string(sdp), "m=audio 0 RTP/AVP 97\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:97 G726-24/8000/1\r\n");
    rtsp_sdp_audio_pcma(97, 8000, 1, sdp, sizeof(sdp));
    EXPECT_NE(std::string(sdp).find("PCMA/8000/1"), std::string::npos);
}

}  // namespace
