// Transports of a client's tracks (RTP over UDP port pairs or interleaved TCP channels) and the
// ordered output of the client's TCP byte stream.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "rtsp_log.h"
#include "rtsp_server_internal.h"

// Opens and closes the transport of a client's track and writes the client's TCP byte stream.
// Interleaved tracks borrow the client's RTSP socket, while UDP tracks own a socket pair that is
// closed with them. Responses and interleaved media share one stream, so each write first flushes
// the pending bytes, which lie between out_off and out_len in outbuf, and then sends its own. The
// SSRC counter is shared by the whole process and has no lock, so tracks are to be created on one
// thread.
static uint32_t rtp_gen_ssrc(void) {
    static uint32_t ssrc = 0x22345678;
    return ssrc++;
}

void rtsp_set_nonblock(int fd) {
    // F_SETFL replaces the status flags as a whole, so the present ones are read first and kept.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        WRN("fcntl F_GETFL failed: %s", strerror(errno));
    else if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        WRN("fcntl F_SETFL failed: %s", strerror(errno));
}

static int bind_port(int fd, int port) {
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons((uint16_t)port);
    return bind(fd, (struct sockaddr*)&addr, sizeof(addr));
}

// The first free pair of an even port and the one after it from 49152 on.
static int __rtp_udp_local_setup(rtp_connection* rtp) {
    // RTP takes the even port and RTCP the odd one above it. The last pair is 65534 and 65535,
    // which makes 8192 pairs to try.
    for (int port = 49152; port < 65536; port += 2) {
        int rtp_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (rtp_fd < 0) {
            ERR("create rtp socket failed: %s", strerror(errno));
            return -1;
        }
        int rtcp_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (rtcp_fd < 0) {
            ERR("create rtcp socket failed: %s", strerror(errno));
            close(rtp_fd);
            return -1;
        }
        // Any bind failure moves on to the next pair. Both sockets are made anew there, because
        // the first may already be bound and a bound socket cannot be bound to another port.
        if (bind_port(rtp_fd, port) < 0 || bind_port(rtcp_fd, port + 1) < 0) {
            close(rtp_fd);
            close(rtcp_fd);
            continue;
        }
        rtsp_set_nonblock(rtp_fd);
        rtsp_set_nonblock(rtcp_fd);
        rtp->udp_sockfd[0] = rtp_fd;
        rtp->udp_sockfd[1] = rtcp_fd;
        rtp->udp_localport[0] = (uint16_t)port;
        rtp->udp_localport[1] = (uint16_t)(port + 1);
        return 0;
    }
    ERR("not found free local port for rtp/rtcp");
    return -1;
}

// The client's slot is set last, so a failure leaves it as it was. A connection already in the
// slot would be overwritten, not freed; delete it first.
int rtsp_new_rtp_connection(rtsp_client_connection* cc, int track, int is_over_tcp, int peer_port,
                            int peer_interleaved) {
    rtp_connection* rtp = (rtp_connection*)rtsp_mem_alloc(sizeof(rtp_connection));
    if (!rtp) {
        ERR("alloc mem for rtp session failed: %s", strerror(errno));
        return -1;
    }
    rtp->cc = cc;
    rtp->is_over_tcp = is_over_tcp;
    rtp->peer_addr = cc->peer_addr;
    rtp->ssrc = rtp_gen_ssrc();
    // 0 is a valid descriptor and poll slot, so absence is marked with -1.
    rtp->udp_sockfd[0] = rtp->udp_sockfd[1] = -1;
    rtp->pfd[0] = rtp->pfd[1] = -1;
    const char* kind = track == RTSP_TRACK_VIDEO ? "video" : "audio";
    char addr[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &rtp->peer_addr, addr, sizeof(addr));
    if (is_over_tcp) {
        rtp->tcp_sockfd = cc->sockfd;
        rtp->tcp_interleaved[0] = (uint8_t)peer_interleaved;
        // RTCP uses the channel after RTP: 2 gives the pair 2-3.
        rtp->tcp_interleaved[1] = (uint8_t)(peer_interleaved + 1);
        INF("new rtp over tcp for %s ssrc:%08x peer_addr:%s interleaved:%u-%u", kind, rtp->ssrc, addr,
            rtp->tcp_interleaved[0], rtp->tcp_interleaved[1]);
    } else {
        // The setup closes its own sockets on failure, which leaves just the record to free.
        if (__rtp_udp_local_setup(rtp) < 0) {
            rtsp_mem_free(rtp);
            return -1;
        }
        rtp->udp_peerport[0] = (uint16_t)peer_port;
        rtp->udp_peerport[1] = (uint16_t)(peer_port + 1);
        INF("new rtp over udp for %s ssrc:%08x local_port:%u-%u peer_addr:%s peer_port:%u-%u", kind,
            rtp->ssrc, rtp->udp_localport[0], rtp->udp_localport[1], addr, rtp->udp_peerport[0],
            rtp->udp_peerport[1]);
    }
    if (track == RTSP_TRACK_VIDEO)
        cc->vrtp = rtp;
    else
        cc->artp = rtp;
    return 0;
}

void rtsp_del_rtp_connection(rtsp_client_connection* cc, int track) {
    rtp_connection** slot = track == RTSP_TRACK_VIDEO ? &cc->vrtp : &cc->artp;
    rtp_connection* rtp = *slot;
    if (!rtp)
        return;
    // Over TCP the socket is the client's and stays open. Clearing the slot afterwards makes a
    // second call do nothing.
    if (!rtp->is_over_tcp) {
        close(rtp->udp_sockfd[0]);
        close(rtp->udp_sockfd[1]);
    }
    rtsp_mem_free(rtp);
    *slot = NULL;
}

bool rtsp_would_block(void) {
    // Reads errno, so call it right after the failed call, before anything else can change it.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

int rtsp_client_flush(rtsp_client_connection* cc) {
    while (cc->out_off < cc->out_len) {
        ssize_t n = send(cc->sockfd, cc->outbuf + cc->out_off, (size_t)(cc->out_len - cc->out_off),
                         MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0)
            return rtsp_would_block() ? 0 : -1;
        // A partial send just moves the start; the bytes left keep their place for the next flush.
        cc->out_off += (int)n;
    }
    cc->out_off = cc->out_len = 0;
    return 1;
}

// Keeps bytes in the output buffer behind what it holds; false when they do not fit.
static bool keep(rtsp_client_connection* cc, const uint8_t* data, int len) {
    // Moves the pending bytes to the front to join the free space: with out_off 1000 and out_len
    // 5000, 4000 bytes remain and 12384 are free.
    if (cc->out_off > 0) {
        memmove(cc->outbuf, cc->outbuf + cc->out_off, (size_t)(cc->out_len - cc->out_off));
        cc->out_len -= cc->out_off;
        cc->out_off = 0;
    }
    if (len <= 0)
        return true;
    if (len > RTSP_CLIENT_OUT_SIZE - cc->out_len)
        return false;
    memcpy(cc->outbuf + cc->out_len, data, (size_t)len);
    cc->out_len += len;
    return true;
}

int rtsp_client_write(rtsp_client_connection* cc, const void* data, int len, const void* data2, int len2,
                      bool may_queue) {
    // In the worst case nearly all of it has to be kept after a partial send, so what could not
    // fit an empty buffer is refused before a byte goes out.
    if (len + len2 > RTSP_CLIENT_OUT_SIZE)
        return -1;
    int flushed = rtsp_client_flush(cc);
    if (flushed < 0)
        return -1;
    if (flushed == 0) {
        // Counts the space of bytes already sent as free, since keep() reclaims it. Both pieces
        // are checked together, so neither is queued without the other.
        if (!may_queue || len + len2 > RTSP_CLIENT_OUT_SIZE - (cc->out_len - cc->out_off))
            return 0;
        keep(cc, (const uint8_t*)data, len);
        keep(cc, (const uint8_t*)data2, len2);
        return 1;
    }
    struct iovec iov[2] = {{const_cast<void*>(data), (size_t)len}, {const_cast<void*>(data2), (size_t)len2}};
    struct msghdr mh;
    memset(&mh, 0, sizeof(mh));
    mh.msg_iov = iov;
    mh.msg_iovlen = len2 > 0 ? 2 : 1;
    ssize_t n = sendmsg(cc->sockfd, &mh, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
        if (!rtsp_would_block())
            return -1;
        // Nothing of this write has gone out yet, so media can still be turned away whole.
        if (!may_queue)
            return 0;
        n = 0;
    }
    // What send did not take goes out first next time, so the byte stream stays whole.
    if (n < len) {
        keep(cc, (const uint8_t*)data + n, len - (int)n);
        keep(cc, (const uint8_t*)data2, len2);
    } else if (n < len + len2) {
        // With len 4, len2 1456 and n 100, the 1360 bytes from offset 96 of data2 are kept. This
        // holds for media too: once a packet has been started, its rest must follow or the peer
        // loses the framing. The buffer is empty here, so the rest fits.
        keep(cc, (const uint8_t*)data2 + (n - len), len + len2 - (int)n);
    }
    return 1;
}
