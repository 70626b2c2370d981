// Records of the RTSP server shared by the server core, the transports and the event pump.
#pragma once
#include <netinet/in.h>
#include <stdint.h>

#include "codec_data.h"
#include "rtp_enc.h"
#include "rtsp_msg.h"
#include "rtsp_server.h"
#include "stream_queue.h"

#define RTSP_CLIENT_RECV_SIZE 1024  // 1023 received bytes and a NUL
#define RTSP_CLIENT_OUT_SIZE 16384  // the unsent rest of the interleaved byte stream
#define RTSP_MAX_MSGS_PER_EVENT 8   // requests read from one client in one pump
#define RTP_MAX_PKTSIZE 1456
#define VRTP_QUEUE_COUNT 1201
#define ARTP_QUEUE_COUNT 41
#define VRTP_PKTS_PER_FRAME 600
#define ARTP_PKTS_PER_FRAME 20
#define RTP_UDP_BATCH 64                // packets per sendmmsg
#define RTSP_ACCEPT_BACKOFF_US 1000000  // wait before accepting again when out of file descriptors

enum { RTSP_CC_STATE_INIT = 0, RTSP_CC_STATE_READY = 1, RTSP_CC_STATE_PLAYING = 2 };
enum { RTSP_TRACK_VIDEO = 0, RTSP_TRACK_AUDIO = 1 };

struct rtsp_client_connection;

struct rtp_connection {
    int is_over_tcp;
    int tcp_sockfd;  // the client's RTSP socket, not owned
    uint8_t tcp_interleaved[2];
    int udp_sockfd[2];  // RTP and RTCP, owned
    uint16_t udp_localport[2];
    uint16_t udp_peerport[2];
    struct in_addr peer_addr;
    int streamq_index;
    uint32_t ssrc;
    uint32_t rtcp_packet_count;
    uint32_t rtcp_octet_count;
    uint64_t rtcp_last_ts;
    // RTP, RTCP: sends are failing and that was logged; one line per outage, until a send works.
    bool tx_failing[2];
    rtsp_client_connection* cc;
    int pfd[2];  // poll slots of the UDP sockets in the current pump, -1 when absent
};

struct rtsp_client_connection {
    int state;
    int sockfd;
    struct in_addr peer_addr;
    uint16_t peer_port;
    uint32_t session_id;
    char reqbuf[RTSP_CLIENT_RECV_SIZE];
    int reqlen;
    int req_incomplete;  // the buffer holds only part of a message: parse again once bytes arrive
    rtp_connection* vrtp;
    rtp_connection* artp;
    rtsp_server* srv;
    rtsp_session* session;
    rtsp_client_connection* next;          // in the server's list
    rtsp_client_connection* session_next;  // in the bound session's list
    // Bytes of the TCP byte stream that send did not take yet; they go out first, in order.
    uint8_t* outbuf;
    int out_off;
    int out_len;
    int pfd;  // poll slot of the socket in the current pump, -1 when absent
};

struct rtsp_session {
    char path[64];
    int vcodec_id;
    int acodec_id;
    union {
        codec_data_h264 h264;
        codec_data_h265 h265;
    } vcodec_data;
    codec_data_g726 acodec_data;
    rtp_enc vrtpe;
    rtp_enc artpe;
    stream_queue* vstreamq;
    stream_queue* astreamq;
    uint64_t video_ntptime_of_zero_mpts;
    uint64_t audio_ntptime_of_zero_mpts;
    rtsp_server* srv;
    rtsp_client_connection* client_list;
    rtsp_session* next;
};

struct rtsp_server {
    int sockfd;
    rtsp_session* session_list;
    rtsp_client_connection* client_list;
    struct pollfd* pfds;  // scratch of the pump
    int pfds_cap;
    // While accept lacks file descriptors: when to try again; 0 when accept works. The outage was
    // logged once when it began and lasts until a client is accepted.
    uint64_t accept_retry_us;
};

// Server core.
rtsp_client_connection* rtsp_new_client_connection(rtsp_server* srv);
void rtsp_del_client_connection(rtsp_client_connection* cc);
int rtsp_recv_msg(rtsp_client_connection* cc, rtsp_msg_s* msg);
int rtsp_send_msg(rtsp_client_connection* cc, rtsp_msg_s* msg);
int rtsp_process_request(rtsp_client_connection* cc, const rtsp_msg_s* req, rtsp_msg_s* res);
int rtsp_path_match(const char* main_path, const char* full_path);
int rtsp_build_sdp(rtsp_session* s, const char* uri, char* buf, int size);

// Transports.
int rtsp_new_rtp_connection(rtsp_client_connection* cc, int track, int is_over_tcp, int peer_port,
                            int peer_interleaved);
void rtsp_del_rtp_connection(rtsp_client_connection* cc, int track);
// Writes two pieces into the client's TCP byte stream, in order behind what is still pending:
// 1 all sent or kept, 0 nothing taken (the stream is blocked), -1 a send failure. Media is taken
// only when nothing is pending; a response (may_queue) waits in the output buffer when it fits.
int rtsp_client_write(rtsp_client_connection* cc, const void* data, int len, const void* data2, int len2,
                      bool may_queue);
// Sends what the output buffer holds: 1 when it is empty afterwards, 0 when some is left, -1 failure.
int rtsp_client_flush(rtsp_client_connection* cc);
const char* rtsp_client_addr(const rtsp_client_connection* cc);
// Makes a socket non-blocking; failures are only warned about.
void rtsp_set_nonblock(int fd);
// Whether the errno of a failed send or receive means "try again later".
bool rtsp_would_block(void);

// Media transmission.
int rtsp_tx_video_packets(rtsp_client_connection* cc);
int rtsp_tx_audio_packets(rtsp_client_connection* cc);
int rtsp_recv_rtp_over_udp(rtsp_client_connection* cc, int track);
int rtsp_recv_rtcp_over_udp(rtsp_client_connection* cc, int track);
