// The event pump: one zero-timeout poll over the listening socket, the clients and their UDP
// tracks; accepts, answers requests and pushes pending packets out.
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>

#include "rtsp_log.h"
#include "rtsp_server_internal.h"

// Runs one round of server work per call without waiting. The poll set is rebuilt each time, and
// the index of each client or UDP track socket is stored with its owner, so these indexes hold for
// the current round only. After the poll, a waiting connection is accepted; then each client has
// its requests answered, leftover output flushed and media moved, in that order. A track counts as
// pending while its own position in the session's shared queue holds a packet.
static bool pending(rtp_connection* rtp, stream_queue* q) {
    return rtp && streamq_inused(q, rtp->streamq_index) == 1;
}

static bool ensure_pfds(rtsp_server* srv, int count) {
    if (count <= srv->pfds_cap)
        return true;
    // Doubling spares a reallocation for each new client. If realloc fails, the old array and its
    // capacity stay valid.
    int cap = count * 2;
    struct pollfd* p = (struct pollfd*)realloc(srv->pfds, (size_t)cap * sizeof(struct pollfd));
    if (!p)
        return false;
    srv->pfds = p;
    srv->pfds_cap = cap;
    return true;
}

static int add_pfd(rtsp_server* srv, int* n, int fd, short events) {
    srv->pfds[*n].fd = fd;
    srv->pfds[*n].events = events;
    srv->pfds[*n].revents = 0;
    return (*n)++;
}

// POLLOUT is asked for only when packets wait: a UDP socket is nearly always writable and would
// make every poll report work.
static void add_udp_track(rtsp_server* srv, int* n, rtp_connection* rtp, bool want_write) {
    rtp->pfd[0] = add_pfd(srv, n, rtp->udp_sockfd[0], (short)(POLLIN | (want_write ? POLLOUT : 0)));
    rtp->pfd[1] = add_pfd(srv, n, rtp->udp_sockfd[1], POLLIN);
}

// Fills the poll set; returns its size, or -1 when it cannot be made.
static int build_poll_set(rtsp_server* srv, bool* buffered) {
    // One slot for the listener and at most five per client: its RTSP socket and two UDP sockets
    // for each of two tracks. Two clients reserve 11.
    int count = 1;
    for (rtsp_client_connection* cc = srv->client_list; cc; cc = cc->next)
        count += 5;
    if (!ensure_pfds(srv, count))
        return -1;
    int n = 0;
    bool accept_paused = srv->accept_retry_us != 0 && rtsp_monotonic_usec() < srv->accept_retry_us;
    // The listener keeps slot 0 even while accepting is paused, because rtsp_do_event reads that
    // slot directly.
    add_pfd(srv, &n, srv->sockfd, accept_paused ? 0 : POLLIN);
    for (rtsp_client_connection* cc = srv->client_list; cc; cc = cc->next) {
        // These bytes have already left the socket, so poll would not report them; the flag keeps
        // the round going without any ready descriptor.
        if (cc->reqlen > 0 && !cc->req_incomplete)
            *buffered = true;
        cc->pfd = add_pfd(srv, &n, cc->sockfd, POLLIN);
        short events = POLLIN;
        if (cc->out_len > cc->out_off)
            events |= POLLOUT;
        rtp_connection* tracks[2] = {cc->vrtp, cc->artp};
        for (rtp_connection* rtp : tracks) {
            // Clears last round's indexes, so a track left out of this set cannot read another
            // socket's events.
            if (rtp)
                rtp->pfd[0] = rtp->pfd[1] = -1;
        }
        if (cc->state == RTSP_CC_STATE_PLAYING && cc->session) {
            stream_queue* queues[2] = {cc->session->vstreamq, cc->session->astreamq};
            for (int t = 0; t < 2; t++) {
                rtp_connection* rtp = tracks[t];
                if (!rtp)
                    continue;
                bool want = pending(rtp, queues[t]);
                // Interleaved tracks share the client's RTSP socket, so their wish to write joins
                // its events, which are stored only after both tracks are seen.
                if (rtp->is_over_tcp) {
                    if (want)
                        events |= POLLOUT;
                } else {
                    add_udp_track(srv, &n, rtp, want);
                }
            }
        }
        srv->pfds[cc->pfd].events = events;
    }
    return n;
}

static short revents(rtsp_server* srv, int idx) {
    return idx >= 0 ? srv->pfds[idx].revents : 0;
}

// Reads and answers the client's requests, a bounded number per pump so that a flooding peer
// cannot hold the caller; the rest waits in the receive buffer. False when the client was deleted.
static bool serve_requests(rtsp_client_connection* cc) {
    for (int i = 0; i < RTSP_MAX_MSGS_PER_EVENT; i++) {
        rtsp_msg_s req, res;
        rtsp_msg_init(&req);
        rtsp_msg_init(&res);
        int ret = rtsp_recv_msg(cc, &req);
        if (ret == 0)
            return true;
        // A receive error or a response the client does not read ends the connection; a stray RTSP
        // response is only logged.
        bool keep = ret > 0;
        if (keep && req.type == RTSP_MSG_TYPE_REQUEST) {
            rtsp_process_request(cc, &req, &res);
            keep = rtsp_send_msg(cc, &res) != -2;
        } else if (keep && req.type == RTSP_MSG_TYPE_RESPONSE) {
            ERR("not request frame.");
        }
        rtsp_msg_free(&req);
        rtsp_msg_free(&res);
        if (!keep) {
            rtsp_del_client_connection(cc);
            return false;
        }
    }
    return true;
}

static void serve_media(rtsp_server* srv, rtsp_client_connection* cc, short ev) {
    // Checked again because a request answered earlier in this round may have changed the state
    // since the poll set was built.
    if (cc->state != RTSP_CC_STATE_PLAYING || !cc->session)
        return;
    rtp_connection* tracks[2] = {cc->vrtp, cc->artp};
    stream_queue* queues[2] = {cc->session->vstreamq, cc->session->astreamq};
    for (int t = 0; t < 2; t++) {
        rtp_connection* rtp = tracks[t];
        if (!pending(rtp, queues[t]))
            continue;
        bool writable = rtp->is_over_tcp ? (ev & POLLOUT) != 0 : (revents(srv, rtp->pfd[0]) & POLLOUT) != 0;
        if (!writable)
            continue;
        if (t == RTSP_TRACK_VIDEO)
            rtsp_tx_video_packets(cc);
        else
            rtsp_tx_audio_packets(cc);
    }
    for (int t = 0; t < 2; t++) {
        rtp_connection* rtp = tracks[t];
        if (!rtp || rtp->is_over_tcp)
            continue;
        // POLLERR leads to a read as well, since receiving fetches and clears the pending socket
        // error that poll would otherwise keep reporting.
        if (revents(srv, rtp->pfd[0]) & (POLLIN | POLLERR))
            rtsp_recv_rtp_over_udp(cc, t);
        if (revents(srv, rtp->pfd[1]) & (POLLIN | POLLERR))
            rtsp_recv_rtcp_over_udp(cc, t);
    }
}

// Returns 1 after a working round, 0 when nothing was ready or buffered, and -1 on failure. The
// zero timeout leaves the pacing to the caller.
int rtsp_do_event(rtsp_server* srv) {
    if (!srv)
        return -1;
    bool buffered = false;
    int n = build_poll_set(srv, &buffered);
    if (n < 0) {
        ERR("select failed : %s", strerror(ENOMEM));
        return -1;
    }
    int ready = poll(srv->pfds, (nfds_t)n, 0);
    if (ready < 0) {
        ERR("select failed : %s", strerror(errno));
        return -1;
    }
    if (ready == 0 && !buffered)
        return 0;

    // A client accepted here joins the list after polling; its pfd of -1 gives it no events until
    // the next round.
    if (srv->pfds[0].revents & POLLIN)
        rtsp_new_client_connection(srv);

    rtsp_client_connection* next = NULL;
    for (rtsp_client_connection* cc = srv->client_list; cc; cc = next) {
        // Read before serving, because serve_requests may free cc.
        next = cc->next;
        short ev = revents(srv, cc->pfd);
        // Hang-ups and errors also go through the receive path, where recv reports them and the
        // client gets deleted.
        if ((ev & (POLLIN | POLLHUP | POLLERR)) || (cc->reqlen > 0 && !cc->req_incomplete)) {
            if (!serve_requests(cc))
                continue;
        }
        // Older output goes first, as interleaved media shares the same byte stream.
        if ((ev & POLLOUT) && cc->out_len > cc->out_off)
            rtsp_client_flush(cc);
        serve_media(srv, cc, ev);
    }
    return 1;
}
