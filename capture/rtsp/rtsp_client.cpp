// RTSP client connections: accepting, socket options, receiving requests and sending responses.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rtsp_list.h"
#include "rtsp_log.h"
#include "rtsp_server_internal.h"

static rtsp_client_connection* __alloc_client_connection(rtsp_server* srv) {
    rtsp_client_connection* cc = (rtsp_client_connection*)rtsp_mem_alloc(sizeof(rtsp_client_connection));
    if (cc)
        cc->outbuf = (uint8_t*)rtsp_mem_alloc(RTSP_CLIENT_OUT_SIZE);
    if (!cc || !cc->outbuf) {
        ERR("alloc memory for rtsp_session failed");
        if (cc)
            rtsp_mem_free(cc);
        return NULL;
    }
    cc->srv = srv;
    cc->sockfd = -1;
    cc->pfd = -1;
    rtsp_list_append(&srv->client_list, cc, &rtsp_client_connection::next);
    return cc;
}

static void __free_client_connection(rtsp_client_connection* cc) {
    rtsp_list_unlink(&cc->srv->client_list, cc, &rtsp_client_connection::next);
    rtsp_mem_free(cc->outbuf);
    rtsp_mem_free(cc);
}

void __client_connection_bind_session(rtsp_client_connection* cc, rtsp_session* s) {
    if (cc->session)
        return;
    cc->session = s;
    rtsp_list_append(&s->client_list, cc, &rtsp_client_connection::session_next);
}

static void __client_connection_unbind_session(rtsp_client_connection* cc) {
    if (!cc->session)
        return;
    rtsp_list_unlink(&cc->session->client_list, cc, &rtsp_client_connection::session_next);
    cc->session = NULL;
    cc->session_next = NULL;
}

// The text lives in one static buffer that the next call overwrites, so use or copy it before
// asking for another address.
const char* rtsp_client_addr(const rtsp_client_connection* cc) {
    static char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &cc->peer_addr, text, sizeof(text));
}

// Options are best effort: a refused one logs a warning and the connection carries on without it.
static void rtsp_set_client_socket(int sockfd) {
    rtsp_set_nonblock(sockfd);
    int sndbuf = 0x80000;
    if (setsockopt(sockfd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf)) < 0)
        WRN("setsockopt SO_SNDBUF failed: %s", strerror(errno));
    int on = 1;
    if (setsockopt(sockfd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) < 0)
        WRN("setsockopt SO_KEEPALIVE failed: %s", strerror(errno));
    // Probes start after 60 seconds of silence; five unanswered ones, 3 seconds apart, end the
    // connection after about 75 seconds.
    int idle = 60, intvl = 3, cnt = 5;
    if (setsockopt(sockfd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) < 0)
        WRN("setsockopt TCP_KEEPIDLE failed: %s", strerror(errno));
    if (setsockopt(sockfd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof(intvl)) < 0)
        WRN("setsockopt TCP_KEEPINTVL failed: %s", strerror(errno));
    if (setsockopt(sockfd, IPPROTO_TCP, TCP_KEEPCNT, &cnt, sizeof(cnt)) < 0)
        WRN("setsockopt TCP_KEEPCNT failed: %s", strerror(errno));
    // Interleaved media goes out in packet-size writes: without this, a frame's last packet can wait
    // for the peer's delayed acknowledgement.
    if (setsockopt(sockfd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) < 0)
        WRN("setsockopt TCP_NODELAY failed: %s", strerror(errno));
    // Linger on with a zero timeout makes close() discard unsent data and reset the connection
    // instead of draining it.
    struct linger lg = {1, 0};
    if (setsockopt(sockfd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg)) < 0)
        WRN("setsockopt SO_LINGER failed: %s", strerror(errno));
}

rtsp_client_connection* rtsp_new_client_connection(rtsp_server* srv) {
    struct sockaddr_in addr;
    socklen_t addrlen = sizeof(addr);
    int sockfd = accept4(srv->sockfd, (struct sockaddr*)&addr, &addrlen, SOCK_CLOEXEC);
    if (sockfd < 0) {
        // Taken before logging, which may change errno. accept_retry_us stays nonzero until an
        // accept succeeds, so a lasting descriptor shortage is logged once.
        bool no_fd = errno == EMFILE || errno == ENFILE;
        if (!no_fd || srv->accept_retry_us == 0)
            ERR("accept failed : %s", strerror(errno));
        // The waiting connection stays readable: without a pause every pump would fail on it again.
        if (no_fd)
            srv->accept_retry_us = rtsp_monotonic_usec() + RTSP_ACCEPT_BACKOFF_US;
        return NULL;
    }
    srv->accept_retry_us = 0;
    rtsp_set_client_socket(sockfd);
    char text[INET_ADDRSTRLEN];
    INF("new rtsp client %s:%u comming", inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text)),
        ntohs(addr.sin_port));
    rtsp_client_connection* cc = __alloc_client_connection(srv);
    // No connection owns the socket yet, so it has to be closed here.
    if (!cc) {
        close(sockfd);
        return NULL;
    }
    cc->state = RTSP_CC_STATE_INIT;
    cc->sockfd = sockfd;
    cc->peer_addr = addr.sin_addr;
    cc->peer_port = ntohs(addr.sin_port);
    return cc;
}

// Accepts null. The log line reads cc, so it comes first, and the free comes last; callers must
// not touch cc afterwards.
void rtsp_del_client_connection(rtsp_client_connection* cc) {
    if (!cc)
        return;
    INF("delete client %d from %s", cc->sockfd, rtsp_client_addr(cc));
    __client_connection_unbind_session(cc);
    rtsp_del_rtp_connection(cc, RTSP_TRACK_VIDEO);
    rtsp_del_rtp_connection(cc, RTSP_TRACK_AUDIO);
    if (cc->sockfd >= 0)
        close(cc->sockfd);
    __free_client_connection(cc);
}

// Returns the bytes consumed when msg holds a complete message, 0 when none is complete yet, and
// -1 when the connection is to be dropped.
int rtsp_recv_msg(rtsp_client_connection* cc, rtsp_msg_s* msg) {
    // One byte stays reserved for the terminating NUL. With no room left recv is skipped, since a
    // zero-length read returns 0 and would look like a closed peer.
    int room = (int)sizeof(cc->reqbuf) - 1 - cc->reqlen;
    if (room > 0) {
        ssize_t n = recv(cc->sockfd, cc->reqbuf + cc->reqlen, (size_t)room, MSG_DONTWAIT);
        if (n == 0) {
            DBG("peer closed");
            return -1;
        }
        if (n < 0 && !rtsp_would_block()) {
            ERR("recv data failed: %s", strerror(errno));
            return -1;
        }
        if (n > 0) {
            cc->reqlen += (int)n;
            // New bytes may complete the message, so parsing is worth another try.
            cc->req_incomplete = 0;
        }
        cc->reqbuf[cc->reqlen] = 0;
    }
    // An incomplete message is not parsed again until more data arrives.
    if (cc->reqlen == 0 || cc->req_incomplete)
        return 0;

    int used = rtsp_msg_parse_from_array(msg, cc->reqbuf, cc->reqlen);
    if (used < 0) {
        ERR("Invalid frame");
        return -1;
    }
    if (used == 0) {
        // A full buffer that still holds no complete message never will.
        if (cc->reqlen >= (int)sizeof(cc->reqbuf) - 1) {
            ERR("Invalid frame: no complete message in %d bytes", cc->reqlen);
            return -1;
        }
        cc->req_incomplete = 1;
        return 0;
    }
    // Pipelined requests move to the front for the next call: with 300 bytes buffered and 120
    // used, 180 remain. The ranges can overlap, hence memmove.
    memmove(cc->reqbuf, cc->reqbuf + used, (size_t)(cc->reqlen - used));
    cc->reqlen -= used;
    cc->reqbuf[cc->reqlen] = 0;
    return used;
}

int rtsp_send_msg(rtsp_client_connection* cc, rtsp_msg_s* msg) {
    // Room for the largest response: the status and header lines beside a 1024-byte SDP.
    char buf[2048];
    memset(buf, 0, sizeof(buf));
    int len = rtsp_msg_build_to_array(msg, buf, sizeof(buf));
    if (len < 0) {
        ERR("rtsp_msg_build_to_array failed");
        return -1;
    }
    int ret = rtsp_client_write(cc, buf, len, NULL, 0, true);
    if (ret < 0) {
        ERR("rtsp response send failed: %s", strerror(errno));
        return -1;
    }
    // The separate code matters: serve_requests deletes the client on -2 but keeps it on -1.
    if (ret == 0) {
        ERR("rtsp response send failed: client %s does not read its responses", rtsp_client_addr(cc));
        return -2;
    }
    return len;
}
