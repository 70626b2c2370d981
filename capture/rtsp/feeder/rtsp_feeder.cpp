// rtsp-feeder: serves an H.264 or H.265 Annex-B file through the RTSP server library at its frame
// rate, one access unit per frame and one pump after each, as the capture loop does.
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>

#include <string>
#include <vector>

#include "annexb_frames.h"
#include "rtsp_server.h"
#include "rtsp_server_internal.h"

namespace {

struct options {
    std::string file;
    int codec = RTSP_CODEC_ID_VIDEO_H264;
    int port = 8554;
    std::string path = "/usb/0";
    double fps = 30;
    int wait_clients = 0;  // playing clients to wait for before the first frame
    int loops = 0;         // 0: for ever
    int linger_ms = 1000;  // pumping after the last frame, at least; then until the clients have it all
};

void usage() {
    fprintf(stderr,
            "usage: rtsp-feeder --file F [--codec h264|h265] [--port P] [--path /usb/0] [--fps N]\n"
            "                   [--wait-clients N] [--loops N] [--linger-ms N]\n");
}

bool parse(int argc, char** argv, options& o) {
    static const struct option longopts[] = {
        {"file", required_argument, 0, 'f'},
        {"codec", required_argument, 0, 'c'},
        {"port", required_argument, 0, 'p'},
        {"path", required_argument, 0, 'u'},
        {"fps", required_argument, 0, 'r'},
        {"wait-clients", required_argument, 0, 'w'},
        {"loops", required_argument, 0, 'l'},
        {"linger-ms", required_argument, 0, 'g'},
        {0, 0, 0, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "", longopts, NULL)) != -1) {
        switch (c) {
            case 'f':
                o.file = optarg;
                break;
            case 'c':
                if (strcmp(optarg, "h264") == 0)
                    o.codec = RTSP_CODEC_ID_VIDEO_H264;
                else if (strcmp(optarg, "h265") == 0)
                    o.codec = RTSP_CODEC_ID_VIDEO_H265;
                else
                    return false;
                break;
            case 'p':
                o.port = atoi(optarg);
                break;
            case 'u':
                o.path = optarg;
                break;
            case 'r':
                o.fps = atof(optarg);
                break;
            case 'w':
                o.wait_clients = atoi(optarg);
                break;
            case 'l':
                o.loops = atoi(optarg);
                break;
            case 'g':
                o.linger_ms = atoi(optarg);
                break;
            default:
                return false;
        }
    }
    return !o.file.empty() && o.fps > 0;
}

bool read_file(const std::string& path, std::vector<uint8_t>& data) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    return true;
}

int playing_clients(rtsp_server* srv) {
    int n = 0;
    for (rtsp_client_connection* cc = srv->client_list; cc; cc = cc->next)
        n += cc->state == RTSP_CC_STATE_PLAYING;
    return n;
}

void sleep_until(uint64_t t_us) {
    uint64_t now = rtsp_monotonic_usec();
    if (t_us <= now)
        return;
    struct timespec ts = {(time_t)((t_us - now) / 1000000), (long)((t_us - now) % 1000000) * 1000};
    nanosleep(&ts, NULL);
}

bool track_pending(const rtsp_session* s, const rtp_connection* rtp, int track) {
    if (!rtp)
        return false;
    stream_queue* q = track == RTSP_TRACK_VIDEO ? s->vstreamq : s->astreamq;
    if (q && streamq_inused(q, rtp->streamq_index))
        return true;
    int unsent = 0;  // bytes the peer has not acknowledged yet
    return rtp->is_over_tcp && ioctl(rtp->tcp_sockfd, TIOCOUTQ, &unsent) == 0 && unsent > 0;
}

// Whether a playing client still has packets that did not reach it: closing now would lose them.
bool clients_pending(rtsp_server* srv) {
    for (rtsp_client_connection* cc = srv->client_list; cc; cc = cc->next) {
        if (cc->state != RTSP_CC_STATE_PLAYING || !cc->session)
            continue;
        if (cc->out_len > cc->out_off || track_pending(cc->session, cc->vrtp, RTSP_TRACK_VIDEO) ||
            track_pending(cc->session, cc->artp, RTSP_TRACK_AUDIO))
            return true;
    }
    return false;
}

// Pumps the server every 2 ms for a while.
void pump_for(rtsp_server* srv, uint64_t us) {
    uint64_t end = rtsp_monotonic_usec() + us;
    while (rtsp_monotonic_usec() < end) {
        rtsp_do_event(srv);
        sleep_until(rtsp_monotonic_usec() + 2000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    if (!parse(argc, argv, o)) {
        usage();
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    std::vector<uint8_t> data;
    if (!read_file(o.file, data)) {
        fprintf(stderr, "rtsp-feeder: cannot read %s\n", o.file.c_str());
        return 1;
    }
    std::vector<annexb_frame> frames = annexb_split_frames(data.data(), data.size(), o.codec);
    if (frames.empty()) {
        fprintf(stderr, "rtsp-feeder: no access unit in %s\n", o.file.c_str());
        return 1;
    }
    rtsp_server* srv = rtsp_create_server(o.port);
    rtsp_session* session = srv ? rtsp_new_session(srv, o.path.c_str()) : NULL;
    if (!session || rtsp_set_video(session, o.codec, NULL, 0) < 0) {
        rtsp_destroy_server(srv);
        return 1;
    }
    rtsp_video_clock_sync(session, rtsp_monotonic_usec(), rtsp_ntp_usec());

    while (playing_clients(srv) < o.wait_clients)
        pump_for(srv, 2000);
    fprintf(stderr, "rtsp-feeder: %zu frames, %d clients playing\n", frames.size(), playing_clients(srv));

    const uint64_t period = (uint64_t)(1000000.0 / o.fps);
    uint64_t next = rtsp_monotonic_usec();
    for (int loop = 0; o.loops == 0 || loop < o.loops; loop++) {
        for (const annexb_frame& f : frames) {
            sleep_until(next);
            next += period;
            rtsp_tx_video(session, data.data() + f.offset, (int)f.size, rtsp_monotonic_usec());
            rtsp_do_event(srv);
        }
    }
    fprintf(stderr, "rtsp-feeder: all frames sent\n");
    pump_for(srv, (uint64_t)o.linger_ms * 1000);
    // A client that reads slowly on a loaded machine still gets every packet: the server's close
    // resets the connection and drops what the kernel still holds. Bounded, for a stalled reader.
    uint64_t end = rtsp_monotonic_usec() + 60 * 1000000ull;
    while (clients_pending(srv) && rtsp_monotonic_usec() < end)
        pump_for(srv, 10000);
    rtsp_destroy_server(srv);
    return 0;
}
