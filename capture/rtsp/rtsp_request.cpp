// RTSP request processing: session checks, binding to a session by path and the method handlers.
#include <string.h>

#include "rtsp_log.h"
#include "rtsp_server_internal.h"

// Answers one parsed request by filling a response record. rtsp_process_request checks the CSeq,
// the session ID and the path in that order, binds the connection to a session if needed, and then
// calls the handler for the method. The connection state ties the handlers together: SETUP moves
// it from INIT to READY, PLAY to PLAYING, PAUSE back to READY, and TEARDOWN to INIT once no track
// is left. Refusals are written into the response as a status code.
void __client_connection_bind_session(rtsp_client_connection* cc, rtsp_session* s);

// Writes the session lines and then one section per track in use, and returns the text length.
// Without a uri the control lines are "*" and the bare track names.
int rtsp_build_sdp(rtsp_session* s, const char* uri, char* buf, int size) {
    int len = snprintf(buf, (size_t)size,
                       "v=0\r\no=- 0 0 IN IP4 0.0.0.0\r\ns=rtsp_server\r\nt=0 0\r\na=control:%s\r\n"
                       "a=range:npt=0-\r\n",
                       uri ? uri : "*");
    // snprintf returns the length it wanted, so a result of size or more means the text was cut
    // and size - 1 characters are in the buffer.
    if (len < 0 || len >= size)
        return len < 0 ? 0 : size - 1;
    struct track {
        int codec;
        const char* name;
    } tracks[2] = {{s->vcodec_id, "track1"}, {s->acodec_id, "track2"}};
    // The names must stay the same as those SETUP and TEARDOWN match, since clients send back the
    // control URLs built from them.
    for (const track& t : tracks) {
        if (t.codec == RTSP_CODEC_ID_NONE)
            continue;
        // Each section is appended where the last one ended, with only the remaining room passed
        // on.
        char* p = buf + len;
        int room = size - len;
        switch (t.codec) {
            case RTSP_CODEC_ID_VIDEO_H264:
                len += rtsp_sdp_video_h264(s->vrtpe.pt, (int)s->vrtpe.sample_rate, &s->vcodec_data.h264, p,
                                           room);
                break;
            case RTSP_CODEC_ID_VIDEO_H265:
                len += rtsp_sdp_video_h265(s->vrtpe.pt, (int)s->vrtpe.sample_rate, &s->vcodec_data.h265, p,
                                           room);
                break;
            case RTSP_CODEC_ID_AUDIO_G711U:
                len +=
                    rtsp_sdp_audio_pcmu(s->artpe.pt, (int)s->artpe.sample_rate, s->artpe.channels, p, room);
                break;
            case RTSP_CODEC_ID_AUDIO_G726:
                len += rtsp_sdp_audio_g726(s->artpe.pt, (int)s->artpe.sample_rate, s->artpe.channels,
                                           &s->acodec_data, p, room);
                break;
            default:
                len +=
                    rtsp_sdp_audio_pcma(s->artpe.pt, (int)s->artpe.sample_rate, s->artpe.channels, p, room);
                break;
        }
        int n = uri ? snprintf(buf + len, (size_t)(size - len), "a=control:%s/%s\r\n", uri, t.name)
                    : snprintf(buf + len, (size_t)(size - len), "a=control:%s\r\n", t.name);
        if (n < 0 || n >= size - len)
            return size - 1;
        len += n;
    }
    return len;
}

static int rtsp_handle_OPTIONS(rtsp_client_connection*, const rtsp_msg_s*, rtsp_msg_s* res) {
    DBG("");
    // Each method is one bit of the mask; the message builder turns the set bits into the list of
    // names.
    rtsp_msg_set_public(res, (1u << RTSP_MSG_METHOD_OPTIONS) | (1u << RTSP_MSG_METHOD_DESCRIBE) |
                                 (1u << RTSP_MSG_METHOD_SETUP) | (1u << RTSP_MSG_METHOD_PLAY) |
                                 (1u << RTSP_MSG_METHOD_PAUSE) | (1u << RTSP_MSG_METHOD_TEARDOWN));
    return 0;
}

static int rtsp_handle_DESCRIBE(rtsp_client_connection* cc, const rtsp_msg_s* req, rtsp_msg_s* res) {
    DBG("");
    // A client that names what it accepts must name the SDP; one that names nothing gets it.
    uint32_t accept = 0;
    if (rtsp_msg_get_accept(req, &accept) == 0 && !(accept & (1u << RTSP_MSG_CONTENT_TYPE_SDP))) {
        WRN("client not support accept SDP");
        // The refusal is a finished response, so the handler returns 0 as it does after success.
        rtsp_msg_set_response(res, 406);
        return 0;
    }
    const rtsp_msg_uri_s& uri = req->hdrs.reqline.uri;
    // Combines the host and port the client used with the session's own path, so the control URLs
    // are reachable for the client and match in SETUP.
    char url[128];
    if (uri.port)
        snprintf(url, sizeof(url), "%s%s:%u%s",
                 uri.scheme == RTSP_MSG_URI_SCHEME_RTSPU ? "rtspu://" : "rtsp://", uri.ipaddr, uri.port,
                 cc->session->path);
    else
        snprintf(url, sizeof(url), "%s%s%s", uri.scheme == RTSP_MSG_URI_SCHEME_RTSPU ? "rtspu://" : "rtsp://",
                 uri.ipaddr, cc->session->path);
    char sdp[1024];
    memset(sdp, 0, sizeof(sdp));
    int len = rtsp_build_sdp(cc->session, url, sdp, sizeof(sdp));
    rtsp_msg_set_content_type(res, RTSP_MSG_CONTENT_TYPE_SDP);
    rtsp_msg_set_content_length(res, len);
    // The text lives on the stack, so the response needs its own copy.
    res->body = rtsp_mem_dup(sdp, len);
    return 0;
}

// The path of a track of the session: its path, "/" and the track name, cut to 62 characters.
static bool track_match(const rtsp_session* s, const char* name, const char* path) {
    char track[80];
    // A session path "/live" and the name "track1" give "/live/track1".
    snprintf(track, sizeof(track), "%s/%s", s->path, name);
    track[62] = 0;
    return rtsp_path_match(track, path);
}

static rtp_connection* track_conn(rtsp_client_connection* cc, int track) {
    return track == RTSP_TRACK_VIDEO ? cc->vrtp : cc->artp;
}

static stream_queue* track_queue(rtsp_session* s, int track) {
    return track == RTSP_TRACK_VIDEO ? s->vstreamq : s->astreamq;
}

// All checks on the transport and path come before the old track connection is dropped, so a
// request refused with 461 leaves the existing tracks as they were.
static int rtsp_handle_SETUP(rtsp_client_connection* cc, const rtsp_msg_s* req, rtsp_msg_s* res) {
    DBG("");
    const rtsp_msg_transport_s* t = req->transport;
    if (!t) {
        WRN("rtsp no transport err");
        return rtsp_msg_set_response(res, 461);
    }
    bool tcp = t->type == RTSP_MSG_TRANSPORT_TYPE_RTP_AVP_TCP;
    // TCP shares the RTSP connection and needs a channel number; UDP needs the client's port
    // instead.
    if (tcp && !(t->flags & RTSP_MSG_TRANSPORT_FLAG_INTERLEAVED)) {
        WRN("rtsp no interleaved err");
        return rtsp_msg_set_response(res, 461);
    }
    if (!tcp && !(t->flags & RTSP_MSG_TRANSPORT_FLAG_CLIENT_PORT)) {
        WRN("rtsp no client_port err");
        return rtsp_msg_set_response(res, 461);
    }
    // Port 0, or a pair whose RTCP port is past 65535: every send to it would fail.
    if (!tcp && (t->client_port == 0 || t->client_port > 65534)) {
        WRN("rtsp client_port %u err", t->client_port);
        return rtsp_msg_set_response(res, 461);
    }
    rtsp_session* s = cc->session;
    const char* path = req->hdrs.reqline.uri.abspath;
    int track;
    // A track whose codec is not set cannot be chosen, even when the path names it.
    if (s->vcodec_id != RTSP_CODEC_ID_NONE && track_match(s, "track1", path)) {
        track = RTSP_TRACK_VIDEO;
    } else if (s->acodec_id != RTSP_CODEC_ID_NONE && track_match(s, "track2", path)) {
        track = RTSP_TRACK_AUDIO;
    } else {
        WRN("rtsp urlpath:%s err", path);
        return rtsp_msg_set_response(res, 461);
    }

    // A repeated SETUP replaces the track's connection. If the new one then fails, the answer is
    // 500 and the old one is already gone.
    rtsp_del_rtp_connection(cc, track);
    if (rtsp_new_rtp_connection(cc, track, tcp, t->client_port, t->interleaved) < 0)
        return rtsp_msg_set_response(res, 500);
    rtp_connection* rtp = track_conn(cc, track);
    if (tcp)
        rtsp_msg_set_transport_tcp(res, rtp->ssrc, rtp->tcp_interleaved[0]);
    else
        rtsp_msg_set_transport_udp(res, rtp->ssrc, rtp->udp_peerport[0], rtp->udp_localport[0]);

    // PLAY sets the read position only when it leaves READY, so a track added during playback has
    // to get its position here.
    if (cc->state == RTSP_CC_STATE_PLAYING)
        rtp->streamq_index = streamq_tail(track_queue(s, track));
    // The ID is made by the first SETUP alone. A SETUP for the second track finds READY and keeps
    // it.
    if (cc->state == RTSP_CC_STATE_INIT) {
        cc->state = RTSP_CC_STATE_READY;
        cc->session_id = rtsp_msg_gen_session_id();
    }
    // On a first SETUP the ID did not exist when rtsp_process_request ran its session check, so it
    // is put into the response here.
    rtsp_msg_set_session(res, cc->session_id);
    return 0;
}

static int rtsp_handle_PLAY(rtsp_client_connection* cc, const rtsp_msg_s*, rtsp_msg_s* res) {
    DBG("");
    if (cc->state == RTSP_CC_STATE_INIT) {
        WRN("rtsp status err");
        return rtsp_msg_set_response(res, 455);
    }
    // Both tracks start at the tail of their queues. A PLAY that arrives while already playing
    // succeeds without moving them.
    if (cc->state == RTSP_CC_STATE_READY) {
        if (cc->vrtp)
            cc->vrtp->streamq_index = streamq_tail(cc->session->vstreamq);
        if (cc->artp)
            cc->artp->streamq_index = streamq_tail(cc->session->astreamq);
        cc->state = RTSP_CC_STATE_PLAYING;
    }
    return 0;
}

static int rtsp_handle_PAUSE(rtsp_client_connection* cc, const rtsp_msg_s*, rtsp_msg_s* res) {
    DBG("");
    if (cc->state == RTSP_CC_STATE_INIT) {
        WRN("rtsp status err");
        return rtsp_msg_set_response(res, 455);
    }
    // The track connections are kept, so PLAY can resume without a new SETUP. It then starts at
    // the queue tail again, not at the place of the pause.
    cc->state = RTSP_CC_STATE_READY;
    return 0;
}

// A track path drops that track alone; any other path that got this far drops both.
static int rtsp_handle_TEARDOWN(rtsp_client_connection* cc, const rtsp_msg_s* req, rtsp_msg_s*) {
    DBG("");
    const char* path = req->hdrs.reqline.uri.abspath;
    if (track_match(cc->session, "track1", path)) {
        rtsp_del_rtp_connection(cc, RTSP_TRACK_VIDEO);
    } else if (track_match(cc->session, "track2", path)) {
        rtsp_del_rtp_connection(cc, RTSP_TRACK_AUDIO);
    } else {
        rtsp_del_rtp_connection(cc, RTSP_TRACK_VIDEO);
        rtsp_del_rtp_connection(cc, RTSP_TRACK_AUDIO);
    }
    // With one track left the state and the session ID stay valid. Back in INIT, the next SETUP
    // makes a new ID.
    if (!cc->vrtp && !cc->artp)
        cc->state = RTSP_CC_STATE_INIT;
    return 0;
}

int rtsp_process_request(rtsp_client_connection* cc, const rtsp_msg_s* req, rtsp_msg_s* res) {
    // Filled in first, so that every early return below already carries the date and server. A
    // later rtsp_msg_set_response replaces the 200.
    rtsp_msg_set_response(res, 200);
    rtsp_msg_set_date(res, NULL);
    rtsp_msg_set_server(res, "rtsp_server");

    uint32_t cseq = 0;
    if (rtsp_msg_get_cseq(req, &cseq) < 0) {
        WRN("No CSeq field");
        return rtsp_msg_set_response(res, 400);
    }
    // Set before the remaining checks, so that their refusals also carry the number the client
    // uses to pair the answer with its request.
    rtsp_msg_set_cseq(res, cseq);

    uint32_t method = req->hdrs.reqline.method;
    // In INIT there is no session ID in force, so a Session header is not checked.
    if (cc->state != RTSP_CC_STATE_INIT) {
        uint32_t session = 0;
        bool has_session = rtsp_msg_get_session(req, &session) == 0;
        // A SETUP without a Session (a client moving its transport from UDP to TCP) keeps the
        // client's session; any other request must name it.
        if (has_session ? session != cc->session_id : method != RTSP_MSG_METHOD_SETUP) {
            WRN("Invalid Session field");
            return rtsp_msg_set_response(res, 454);
        }
        rtsp_msg_set_session(res, cc->session_id);
    }

    const char* path = req->hdrs.reqline.uri.abspath;
    if (cc->session) {
        // Once bound, a connection stays with its session, and a request for another path is
        // refused.
        if (!rtsp_path_match(cc->session->path, path)) {
            WRN("path is not matched %s (old:%s)", path, cc->session->path);
            return rtsp_msg_set_response(res, 451);
        }
    } else if (method != RTSP_MSG_METHOD_OPTIONS) {
        rtsp_session* s = cc->srv->session_list;
        // The first session in list order whose path matches is taken.
        while (s && !rtsp_path_match(s->path, path))
            s = s->next;
        if (!s) {
            WRN("Not found session path: %s", path);
            return rtsp_msg_set_response(res, 454);
        }
        __client_connection_bind_session(cc, s);
    }

    switch (method) {
        case RTSP_MSG_METHOD_OPTIONS:
            return rtsp_handle_OPTIONS(cc, req, res);
        case RTSP_MSG_METHOD_DESCRIBE:
            return rtsp_handle_DESCRIBE(cc, req, res);
        case RTSP_MSG_METHOD_SETUP:
            return rtsp_handle_SETUP(cc, req, res);
        case RTSP_MSG_METHOD_PLAY:
            return rtsp_handle_PLAY(cc, req, res);
        case RTSP_MSG_METHOD_PAUSE:
            return rtsp_handle_PAUSE(cc, req, res);
        case RTSP_MSG_METHOD_TEARDOWN:
            return rtsp_handle_TEARDOWN(cc, req, res);
        default:
            // Reached only after the checks above, so an unsupported method with a wrong session
            // or path gets that error instead of 501.
            return rtsp_msg_set_response(res, 501);
    }
}
