// RTSP server records: the server and its listening socket, sessions by path and their tracks.
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rtsp_list.h"
#include "rtsp_log.h"
#include "rtsp_server_internal.h"

// Creates and tears down the server, its sessions and their tracks. A server holds the listening
// socket and two lists, clients and sessions; a session points back to its server and owns one
// packet queue per track. Creation undoes its own steps on failure and returns null. Teardown runs
// from the users to what they use: clients first, then sessions with their queues, then the socket
// and the server record.
static rtsp_server* __alloc_server(void) {
    rtsp_server* srv = (rtsp_server*)rtsp_mem_alloc(sizeof(rtsp_server));
    if (!srv)
        ERR("alloc memory for rtsp_server failed");
    if (srv)
        srv->sockfd = -1;
    return srv;
}

// Does not close the socket or empty the lists, so every caller that has an open socket closes it
// first.
static void __free_server(rtsp_server* srv) {
    rtsp_mem_free(srv->pfds);
    rtsp_mem_free(srv);
}

static rtsp_session* __alloc_session(rtsp_server* srv) {
    rtsp_session* s = (rtsp_session*)rtsp_mem_alloc(sizeof(rtsp_session));
    if (!s) {
        ERR("alloc memory for rtsp_session failed");
        return NULL;
    }
    s->srv = srv;
    rtsp_list_append(&srv->session_list, s, &rtsp_session::next);
    return s;
}

static void __free_session(rtsp_session* s) {
    rtsp_list_unlink(&s->srv->session_list, s, &rtsp_session::next);
    rtsp_mem_free(s);
}

static rtsp_server* rtsp_new_server(int port) {
    if (port <= 0)
        port = 554;
    rtsp_server* srv = __alloc_server();
    if (!srv)
        return NULL;
    srv->sockfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (srv->sockfd < 0) {
        ERR("create socket failed : %s", strerror(errno));
        __free_server(srv);
        return NULL;
    }
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons((uint16_t)port);
    if (bind(srv->sockfd, (struct sockaddr*)&addr, sizeof(addr)) < 0) {
        ERR("bind socket to address failed : %s", strerror(errno));
        close(srv->sockfd);
        __free_server(srv);
        return NULL;
    }
    if (listen(srv->sockfd, 128) < 0) {
        ERR("listen socket failed : %s", strerror(errno));
        close(srv->sockfd);
        __free_server(srv);
        return NULL;
    }
    // Non-blocking, so that a connection reset between poll and accept cannot stall the caller.
    rtsp_set_nonblock(srv->sockfd);
    INF("rtsp server starting on port %d", port);
    return srv;
}

rtsp_server* rtsp_create_server(int port) {
    return rtsp_new_server(port);
}

void rtsp_destroy_server(rtsp_server* srv) {
    if (!srv)
        return;
    // The head is read anew each round, so the call has to unlink the client or the loop would not
    // end.
    while (srv->client_list)
        rtsp_del_client_connection(srv->client_list);
    while (srv->session_list)
        rtsp_del_session(srv->session_list);
    if (srv->sockfd >= 0)
        close(srv->sockfd);
    __free_server(srv);
}

// Matches when a (cut to 62 characters, ending in "/") is a prefix of b (likewise).
int rtsp_path_match(const char* main_path, const char* full_path) {
    char a[64], b[64];
    // 62 characters leave room for the added slash and the NUL in 64 bytes. Null counts as an
    // empty path.
    snprintf(a, sizeof(a), "%.62s", main_path ? main_path : "");
    snprintf(b, sizeof(b), "%.62s", full_path ? full_path : "");
    size_t la = strlen(a), lb = strlen(b);
    if (la == 0 || a[la - 1] != '/')
        strcat(a, "/");
    if (lb == 0 || b[lb - 1] != '/')
        strcat(b, "/");
    // The closing slash makes whole path parts match: "/cam" becomes "/cam/", which is a prefix of
    // "/cam/track/" but not of "/camera/".
    return strncmp(a, b, strlen(a)) == 0;
}

rtsp_session* rtsp_new_session(rtsp_server* srv, const char* path) {
    if (!srv || !path || !path[0]) {
        ERR("param invalid");
        return NULL;
    }
    for (rtsp_session* s = srv->session_list; s; s = s->next) {
        // Tested both ways, so no session lies under another: with "/live" present, both "/live/a"
        // and "/" are refused. A request path can therefore match one session at most.
        if (rtsp_path_match(s->path, path) || rtsp_path_match(path, s->path)) {
            ERR("path:%s (%s) is exist!!!", s->path, path);
            return NULL;
        }
    }
    rtsp_session* s = __alloc_session(srv);
    if (!s)
        return NULL;
    // Keeps up to 63 characters; matching looks at the first 62, so this cut does not change a
    // comparison.
    snprintf(s->path, sizeof(s->path), "%s", path);
    DBG("add session path: %s", s->path);
    return s;
}

rtsp_session* rtsp_new_session_h264(rtsp_server* srv, const char* path) {
    rtsp_session* s = rtsp_new_session(srv, path);
    // A session whose video track cannot be set up is removed again, which also frees its path.
    if (s && rtsp_set_video(s, RTSP_CODEC_ID_VIDEO_H264, NULL, 0) < 0) {
        rtsp_del_session(s);
        return NULL;
    }
    return s;
}

void rtsp_del_session(rtsp_session* s) {
    if (!s)
        return;
    // Bound clients go before the queues they read packets from.
    while (s->client_list)
        rtsp_del_client_connection(s->client_list);
    DBG("del session path: %s", s->path);
    streamq_free(s->vstreamq);
    streamq_free(s->astreamq);
    __free_session(s);
}

int rtsp_set_video(rtsp_session* s, int codec_id, const void* data, int len) {
    // A track keeps its codec once set. Calling again with the same codec resets the encoder state
    // and codec data but keeps the queue and what it holds.
    if (!s || (s->vcodec_id != RTSP_CODEC_ID_NONE && s->vcodec_id != codec_id))
        return -1;
    if (codec_id != RTSP_CODEC_ID_VIDEO_H264 && codec_id != RTSP_CODEC_ID_VIDEO_H265) {
        ERR("not supported codec_id %d for video", codec_id);
        return -1;
    }
    s->vcodec_id = codec_id;
    s->vrtpe = rtp_enc{96, 0, 0, 90000, 0};
    memset(&s->vcodec_data, 0, sizeof(s->vcodec_data));
    if (data && len > 0) {
        int ok = codec_id == RTSP_CODEC_ID_VIDEO_H264
                     ? rtsp_codec_data_parse_from_user_h264((const uint8_t*)data, len, &s->vcodec_data.h264)
                     : rtsp_codec_data_parse_from_user_h265((const uint8_t*)data, len, &s->vcodec_data.h265);
        // Unusable codec data is no error: the track is set up all the same.
        if (ok == 0)
            WRN("parse codec_data failed");
    }
    if (!s->vstreamq) {
        s->vstreamq = streamq_alloc(RTP_MAX_PKTSIZE, VRTP_QUEUE_COUNT);
        if (!s->vstreamq) {
            ERR("alloc memory for video rtp queue failed");
            // Takes the codec back, so the session does not claim a track without a queue and a
            // later call may choose another codec.
            s->vcodec_id = RTSP_CODEC_ID_NONE;
            return -1;
        }
    }
    return 0;
}

int rtsp_set_audio(rtsp_session* s, int codec_id, const void* data, int len) {
    if (!s || (s->acodec_id != RTSP_CODEC_ID_NONE && s->acodec_id != codec_id))
        return -1;
    if (codec_id != RTSP_CODEC_ID_AUDIO_G711A && codec_id != RTSP_CODEC_ID_AUDIO_G711U &&
        codec_id != RTSP_CODEC_ID_AUDIO_G726) {
        ERR("not supported codec_id %d for audio", codec_id);
        return -1;
    }
    s->acodec_id = codec_id;
    // Starts at 8000 Hz and one channel on every call, so the sample rate and channel setters have
    // to come after this one.
    s->artpe = rtp_enc{97, 0, 0, 8000, 1};
    memset(&s->acodec_data, 0, sizeof(s->acodec_data));
    // G.711 takes no codec data. For G.726 a result of 0 or less just gives a warning and the
    // track stays.
    if (codec_id == RTSP_CODEC_ID_AUDIO_G726 &&
        rtsp_codec_data_parse_from_user_g726((const uint8_t*)data, len, &s->acodec_data) <= 0)
        WRN("parse codec_data failed");
    if (!s->astreamq) {
        s->astreamq = streamq_alloc(RTP_MAX_PKTSIZE, ARTP_QUEUE_COUNT);
        if (!s->astreamq) {
            ERR("alloc memory for audio rtp queue failed");
            s->acodec_id = RTSP_CODEC_ID_NONE;
            return -1;
        }
    }
    return 0;
}

int rtsp_set_audio_sample_rate(rtsp_session* s, int sample_rate) {
    if (!s)
        return -1;
    s->artpe.sample_rate = (uint32_t)sample_rate;
    return 0;
}

int rtsp_set_audio_channels(rtsp_session* s, int channels) {
    if (!s)
        return -1;
    s->artpe.channels = (uint8_t)channels;
    return 0;
}
