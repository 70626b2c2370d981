// Media transmission: frames packetized once into the session's queue, sent to every playing
// client with its own SSRC, RTCP sender reports, UDP input that follows a client's ports, clocks.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include "rtsp_log.h"
#include "rtsp_server_internal.h"

static uint64_t clock_usec(clockid_t id) {
    struct timespec ts;
    clock_gettime(id, &ts);
    return (uint64_t)ts.tv_sec * 1000000 + (uint64_t)ts.tv_nsec / 1000;
}

uint64_t rtsp_monotonic_usec(void) {
    return clock_usec(CLOCK_MONOTONIC);
}

uint64_t rtsp_gettime_usec(void) {
    return clock_usec(CLOCK_REALTIME);
}

uint64_t rtsp_ntp_usec(void) {
    return rtsp_gettime_usec() + 2208988800000000ULL;
}

int rtsp_video_clock_sync(rtsp_session* s, uint64_t media_us, uint64_t ntp_us) {
    if (!s || s->vcodec_id == RTSP_CODEC_ID_NONE)
        return -1;
    s->video_ntptime_of_zero_mpts = ntp_us - media_us;
    return 0;
}

int rtsp_audio_clock_sync(rtsp_session* s, uint64_t media_us, uint64_t ntp_us) {
    if (!s || s->acodec_id == RTSP_CODEC_ID_NONE)
        return -1;
    s->audio_ntptime_of_zero_mpts = ntp_us - media_us;
    return 0;
}

static void put_be32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

static struct sockaddr_in peer_sockaddr(const rtp_connection* rtp, int which) {
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr = rtp->peer_addr;
    addr.sin_port = htons(rtp->udp_peerport[which]);
    return addr;
}

// Whether a failed send of this kind (0 RTP, 1 RTCP) starts an outage, and so is to be logged.
static bool tx_outage_starts(rtp_connection* rtp, int which) {
    bool first = !rtp->tx_failing[which];
    rtp->tx_failing[which] = true;
    return first;
}

// One RTP packet into an interleaved TCP transport (UDP packets go out in batches, below).
static int rtp_tx_data(rtp_connection* rtp, const uint8_t* data, int len) {
    uint8_t hdr[4] = {'$', rtp->tcp_interleaved[0], (uint8_t)(len >> 8), (uint8_t)len};
    int ret = rtsp_client_write(rtp->cc, hdr, 4, data, len, false);
    if (ret < 0) {
        if (tx_outage_starts(rtp, 0))
            WRN("rtp over tcp send %d bytes to %s failed: %s", len, rtsp_client_addr(rtp->cc),
                strerror(errno));
        return -1;
    }
    if (ret > 0)
        rtp->tx_failing[0] = false;
    return ret == 0 ? 0 : len;
}

static int rtcp_try_tx_sr(rtp_connection* rtp, uint64_t ntptime_of_zero_mpts, uint64_t ts,
                          uint32_t sample_rate) {
    if (rtp->rtcp_last_ts && ts < rtp->rtcp_last_ts + 5000000)
        return 0;
    uint8_t pkt[4 + 28];
    uint8_t* sr = pkt + 4;
    uint64_t ntp = ntptime_of_zero_mpts + ts;
    uint32_t frac = (uint32_t)(((ntp % 1000000) << 32) / 1000000);
    sr[0] = 0x80;
    sr[1] = 200;
    sr[2] = 0;
    sr[3] = 6;
    put_be32(sr + 4, rtp->ssrc);
    put_be32(sr + 8, (uint32_t)(ntp / 1000000));
    put_be32(sr + 12, frac);
    put_be32(sr + 16, (uint32_t)(ts * sample_rate / 1000000));
    put_be32(sr + 20, rtp->rtcp_packet_count);
    put_be32(sr + 24, rtp->rtcp_octet_count);

    if (rtp->is_over_tcp) {
        pkt[0] = '$';
        pkt[1] = rtp->tcp_interleaved[1];
        pkt[2] = 0;
        pkt[3] = 28;
        int ret = rtsp_client_write(rtp->cc, pkt, sizeof(pkt), NULL, 0, false);
        if (ret == 0)
            return 0;
        if (ret < 0) {
            if (tx_outage_starts(rtp, 1))
                WRN("rtcp over tcp send frame to %s failed: %s", rtsp_client_addr(rtp->cc), strerror(errno));
            return -1;
        }
    } else {
        struct sockaddr_in addr = peer_sockaddr(rtp, 1);
        if (sendto(rtp->udp_sockfd[1], sr, 28, MSG_DONTWAIT | MSG_NOSIGNAL, (struct sockaddr*)&addr,
                   sizeof(addr)) < 0) {
            if (rtsp_would_block())
                return 0;
            if (tx_outage_starts(rtp, 1))
                WRN("rtcp over udp send %d bytes to %s failed: %s", 28, rtsp_client_addr(rtp->cc),
                    strerror(errno));
            return -1;
        }
    }
    rtp->tx_failing[1] = false;
    rtp->rtcp_last_ts = ts;
    return 28;
}

static void count_sent(rtp_connection* rtp, int len) {
    rtp->rtcp_packet_count++;
    rtp->rtcp_octet_count += (uint32_t)(len - RTP_HEADER_SIZE);
}

// Interleaved TCP: the pending packets one by one into the connection's byte stream.
static int tx_packets_tcp(rtp_connection* rtp, stream_queue* q) {
    int sent = 0;
    while (streamq_inused(q, rtp->streamq_index) == 1) {
        char* item = NULL;
        int* len = NULL;
        streamq_query(q, rtp->streamq_index, &item, &len);
        if (*len > 0) {
            put_be32((uint8_t*)item + 8, rtp->ssrc);
            if (rtp_tx_data(rtp, (const uint8_t*)item, *len) != *len)
                break;
            count_sent(rtp, *len);
            sent++;
        }
        rtp->streamq_index = streamq_next(q, rtp->streamq_index);
    }
    return sent;
}

// Whether the kernel segments UDP for us (UDP_SEGMENT); cleared for good when it refuses.
static bool udp_gso = true;

struct udp_batch {
    struct mmsghdr msgs[RTP_UDP_BATCH];
    struct iovec iov[RTP_UDP_BATCH];
    alignas(struct cmsghdr) char ctl[RTP_UDP_BATCH][CMSG_SPACE(sizeof(uint16_t))];
    int first_slot[RTP_UDP_BATCH];  // queue index of each message's first packet
    int packets[RTP_UDP_BATCH];     // packets in each message
    int n_msgs, n_iov;
};

// Appends a packet: to the last message while it stays one run of equal packets that the kernel
// may cut apart again (a shorter one may end it), else as a message of its own.
static void batch_add(udp_batch* b, struct sockaddr_in* addr, char* item, int len, int slot) {
    struct iovec* v = &b->iov[b->n_iov++];
    v->iov_base = item;
    v->iov_len = (size_t)len;
    if (b->n_msgs > 0 && udp_gso) {
        struct msghdr* last = &b->msgs[b->n_msgs - 1].msg_hdr;
        size_t seg = last->msg_iov[0].iov_len;
        size_t total = 0;
        for (size_t i = 0; i < last->msg_iovlen; i++)
            total += last->msg_iov[i].iov_len;
        bool ended = last->msg_iov[last->msg_iovlen - 1].iov_len < seg;
        if (!ended && (size_t)len <= seg && total + (size_t)len <= 65000) {
            last->msg_iovlen++;
            b->packets[b->n_msgs - 1]++;
            return;
        }
    }
    struct mmsghdr* m = &b->msgs[b->n_msgs];
    memset(m, 0, sizeof(*m));
    m->msg_hdr.msg_name = addr;
    m->msg_hdr.msg_namelen = sizeof(*addr);
    m->msg_hdr.msg_iov = v;
    m->msg_hdr.msg_iovlen = 1;
    b->first_slot[b->n_msgs] = slot;
    b->packets[b->n_msgs] = 1;
    b->n_msgs++;
}

// Gives each message of several packets its segment size.
static void batch_segment(udp_batch* b) {
    for (int i = 0; i < b->n_msgs; i++) {
        struct msghdr* h = &b->msgs[i].msg_hdr;
        if (h->msg_iovlen < 2)
            continue;
        h->msg_control = b->ctl[i];
        h->msg_controllen = sizeof(b->ctl[i]);
        struct cmsghdr* c = CMSG_FIRSTHDR(h);
        c->cmsg_level = SOL_UDP;
        c->cmsg_type = UDP_SEGMENT;
        c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        uint16_t seg = (uint16_t)h->msg_iov[0].iov_len;
        memcpy(CMSG_DATA(c), &seg, sizeof(seg));
    }
}

// UDP: the pending packets (a frame's, as a rule) in one sendmmsg, runs of equal packets in one
// message each that the kernel cuts into the same datagrams (UDP_SEGMENT), fewer trips down the
// stack. The queue's packets are shared by the clients: each gets its SSRC just before its send.
static int tx_packets_udp(rtp_connection* rtp, stream_queue* q) {
    struct sockaddr_in addr = peer_sockaddr(rtp, 0);
    udp_batch b;
    int sent = 0;
    for (;;) {
        b.n_msgs = b.n_iov = 0;
        int pos = rtp->streamq_index;
        while (b.n_iov < RTP_UDP_BATCH && streamq_inused(q, pos) == 1) {
            char* item = NULL;
            int* len = NULL;
            streamq_query(q, pos, &item, &len);
            if (*len > 0) {
                put_be32((uint8_t*)item + 8, rtp->ssrc);
                batch_add(&b, &addr, item, *len, pos);
            }
            pos = streamq_next(q, pos);
        }
        if (b.n_msgs == 0) {
            rtp->streamq_index = pos;  // only empty slots were left
            return sent;
        }
        if (udp_gso)
            batch_segment(&b);
        int done = sendmmsg(rtp->udp_sockfd[0], b.msgs, (unsigned)b.n_msgs, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (done < 0 && udp_gso && b.msgs[0].msg_hdr.msg_iovlen > 1 &&
            (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT || errno == EOPNOTSUPP)) {
            udp_gso = false;  // this kernel or device does not segment: one datagram a message
            continue;
        }
        if (done < 0) {
            // The packet stays pending and is tried again later.
            if (!rtsp_would_block() && tx_outage_starts(rtp, 0))
                WRN("rtp over udp send %d bytes to %s failed: %s", (int)b.iov[0].iov_len,
                    rtsp_client_addr(rtp->cc), strerror(errno));
            rtp->streamq_index = b.first_slot[0];
            return sent;
        }
        if (done > 0)
            rtp->tx_failing[0] = false;
        int k = 0;
        for (int i = 0; i < done; i++) {
            for (int j = 0; j < b.packets[i]; j++)
                count_sent(rtp, (int)b.iov[k++].iov_len);
            sent += b.packets[i];
        }
        if (done < b.n_msgs) {
            rtp->streamq_index = b.first_slot[done];  // the rest waits for the socket
            return sent;
        }
        rtp->streamq_index = pos;
    }
}

// Sends the transport's pending packets from its queue position on; a packet that cannot go now
// stays pending. Returns the number of packets sent.
static int tx_packets(rtp_connection* rtp, stream_queue* q) {
    return rtp->is_over_tcp ? tx_packets_tcp(rtp, q) : tx_packets_udp(rtp, q);
}

int rtsp_tx_video_packets(rtsp_client_connection* cc) {
    if (!cc->vrtp || !cc->session)
        return -1;
    return tx_packets(cc->vrtp, cc->session->vstreamq);
}

int rtsp_tx_audio_packets(rtsp_client_connection* cc) {
    if (!cc->artp || !cc->session)
        return -1;
    return tx_packets(cc->artp, cc->session->astreamq);
}

// Makes room for `count` packets from the tail on, dropping the oldest ones, and notes the slots.
static void reserve_slots(stream_queue* q, int count, uint8_t* bufs[], int sizes[]) {
    int idx = streamq_tail(q);
    for (int i = 0; i < count; i++) {
        if (streamq_next(q, idx) == streamq_head(q))
            streamq_pop(q);
        char* item = NULL;
        streamq_query(q, idx, &item, NULL);
        bufs[i] = (uint8_t*)item;
        sizes[i] = q->item_size;
        idx = streamq_next(q, idx);
    }
}

static void queue_packets(stream_queue* q, const int sizes[], int count) {
    for (int i = 0; i < count; i++) {
        int* len = NULL;
        streamq_query(q, streamq_tail(q), NULL, &len);
        *len = sizes[i];
        streamq_push(q);
    }
}

// Moves a client whose pending packets were dropped to the oldest queued packet.
static void skip_lost(rtsp_session* s, int track, const char* kind) {
    stream_queue* q = track == RTSP_TRACK_VIDEO ? s->vstreamq : s->astreamq;
    for (rtsp_client_connection* cc = s->client_list; cc; cc = cc->session_next) {
        rtp_connection* rtp = track == RTSP_TRACK_VIDEO ? cc->vrtp : cc->artp;
        if (cc->state != RTSP_CC_STATE_PLAYING || !rtp)
            continue;
        if (!streamq_inused(q, rtp->streamq_index) && rtp->streamq_index != streamq_tail(q)) {
            rtp->streamq_index = streamq_head(q);
            WRN("client %s will lost %s packet", rtsp_client_addr(cc), kind);
        }
    }
}

static void serve_clients(rtsp_session* s, int track, uint64_t ts) {
    for (rtsp_client_connection* cc = s->client_list; cc; cc = cc->session_next) {
        if (cc->state != RTSP_CC_STATE_PLAYING)
            continue;
        if (track == RTSP_TRACK_VIDEO && cc->vrtp) {
            rtcp_try_tx_sr(cc->vrtp, s->video_ntptime_of_zero_mpts, ts, s->vrtpe.sample_rate);
            rtsp_tx_video_packets(cc);
        } else if (track == RTSP_TRACK_AUDIO && cc->artp) {
            rtcp_try_tx_sr(cc->artp, s->audio_ntptime_of_zero_mpts, ts, s->artpe.sample_rate);
            rtsp_tx_audio_packets(cc);
        }
    }
}

int rtsp_tx_video(rtsp_session* s, const void* frame, int len, uint64_t ts) {
    if (!s || !frame || len <= 0 || s->vcodec_id == RTSP_CODEC_ID_NONE)
        return -1;
    bool h264 = s->vcodec_id == RTSP_CODEC_ID_VIDEO_H264;
    const char* enc_name = h264 ? "rtp_enc_h264" : "rtp_enc_h265";
    stream_queue* q = s->vstreamq;
    uint8_t* bufs[VRTP_PKTS_PER_FRAME];
    int sizes[VRTP_PKTS_PER_FRAME];
    reserve_slots(q, VRTP_PKTS_PER_FRAME, bufs, sizes);
    skip_lost(s, RTSP_TRACK_VIDEO, "video");

    const uint8_t* data = (const uint8_t*)frame;
    if (h264) {
        codec_data_h264& cd = s->vcodec_data.h264;
        if (cd.sps_len == 0 || cd.pps_len == 0)
            rtsp_codec_data_parse_from_frame_h264(data, len, &cd);
    } else {
        codec_data_h265& cd = s->vcodec_data.h265;
        if (cd.vps_len == 0 || cd.sps_len == 0 || cd.pps_len == 0)
            rtsp_codec_data_parse_from_frame_h265(data, len, &cd);
    }

    int used = 0;
    const uint8_t* p = data;
    int left = len;
    while (left > 0 && used < VRTP_PKTS_PER_FRAME) {
        int nal_len = 0;
        const uint8_t* nal = rtsp_find_nalu(p, left, &nal_len);
        if (!nal) {
            WRN("not found nal header");
            break;
        }
        int n = h264 ? rtp_enc_h264(&s->vrtpe, nal, nal_len, ts, bufs + used, sizes + used,
                                    VRTP_PKTS_PER_FRAME - used)
                     : rtp_enc_h265(&s->vrtpe, nal, nal_len, ts, bufs + used, sizes + used,
                                    VRTP_PKTS_PER_FRAME - used);
        if (n < 1) {
            ERR("%s ret = %d", enc_name, n);
            return -1;
        }
        used += n;
        left -= (int)(nal + nal_len - p);
        p = nal + nal_len;
    }
    // The marker bit ends the access unit (RFC 6184 5.1, RFC 7798 4.1): only the frame's last packet.
    for (int i = 0; i + 1 < used; i++)
        bufs[i][1] &= 0x7f;
    if (used > 0)
        bufs[used - 1][1] |= 0x80;
    queue_packets(q, sizes, used);
    serve_clients(s, RTSP_TRACK_VIDEO, ts);
    return len;
}

int rtsp_server_tx_video(rtsp_server* srv, rtsp_session* s, const void* frame, int len, uint64_t ts) {
    int ret = rtsp_tx_video(s, frame, len, ts);
    rtsp_do_event(srv);
    return ret;
}

int rtsp_tx_audio(rtsp_session* s, const void* frame, int len, uint64_t ts) {
    if (!s || !frame || len <= 0 || s->acodec_id == RTSP_CODEC_ID_NONE)
        return -1;
    stream_queue* q = s->astreamq;
    uint8_t* bufs[ARTP_PKTS_PER_FRAME];
    int sizes[ARTP_PKTS_PER_FRAME];
    reserve_slots(q, ARTP_PKTS_PER_FRAME, bufs, sizes);
    skip_lost(s, RTSP_TRACK_AUDIO, "audio");
    bool g726 = s->acodec_id == RTSP_CODEC_ID_AUDIO_G726;
    const uint8_t* data = (const uint8_t*)frame;
    int n = g726 ? rtp_enc_g726(&s->artpe, data, len, ts, bufs, sizes, ARTP_PKTS_PER_FRAME)
                 : rtp_enc_g711(&s->artpe, data, len, ts, bufs, sizes, ARTP_PKTS_PER_FRAME);
    if (n < 1) {
        ERR("%s ret = %d", g726 ? "rtp_enc_g726" : "rtp_enc_g711", n);
        return -1;
    }
    queue_packets(q, sizes, n);
    serve_clients(s, RTSP_TRACK_AUDIO, ts);
    return len;
}

// Reads one datagram from a UDP track socket and follows the client's port when it moved.
static int recv_over_udp(rtsp_client_connection* cc, int track, int which) {
    rtp_connection* rtp = track == RTSP_TRACK_VIDEO ? cc->vrtp : cc->artp;
    if (!rtp || rtp->is_over_tcp)
        return -1;
    const char* kind = which == 0 ? "rtp" : "rtcp";
    uint8_t buf[128];
    struct sockaddr_in from;
    socklen_t fromlen = sizeof(from);
    if (recvfrom(rtp->udp_sockfd[which], buf, sizeof(buf), MSG_DONTWAIT, (struct sockaddr*)&from, &fromlen) <
        0) {
        if (rtsp_would_block())
            return 0;
        WRN("%s over udp recv failed: %s", kind, strerror(errno));
        return -1;
    }
    // Only the client's own address may move its port; anything else is dropped.
    if (from.sin_addr.s_addr != rtp->peer_addr.s_addr)
        return 0;
    uint16_t port = ntohs(from.sin_port);
    if (port != rtp->udp_peerport[which]) {
        INF("%s over udp peer %s port change %u to %u", kind, rtsp_client_addr(cc), rtp->udp_peerport[which],
            port);
        rtp->udp_peerport[which] = port;
    }
    return 0;
}

int rtsp_recv_rtp_over_udp(rtsp_client_connection* cc, int track) {
    return recv_over_udp(cc, track, 0);
}

int rtsp_recv_rtcp_over_udp(rtsp_client_connection* cc, int track) {
    return recv_over_udp(cc, track, 1);
}
