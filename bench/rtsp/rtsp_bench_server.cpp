// Serving driver for the benchmark: serves an Annex-B file through the RTSP library for a fixed
// time at its frame rate, with media time k / fps for frame k, and reports the time each
// rtsp_tx_video call took while the expected number of clients was playing. Writes "k t_us"
// (monotonic push time of frame k) to the push log, for the clients' latency figures.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "annexb_frames.h"
#include "rtsp_server.h"
#include "rtsp_server_internal.h"

static int playing_clients(rtsp_server* srv) {
    int n = 0;
    for (rtsp_client_connection* cc = srv->client_list; cc; cc = cc->next)
        n += cc->state == RTSP_CC_STATE_PLAYING;
    return n;
}

static void sleep_until(uint64_t t) {
    uint64_t now = rtsp_monotonic_usec();
    if (t <= now)
        return;
    struct timespec ts = {(time_t)((t - now) / 1000000), (long)((t - now) % 1000000) * 1000};
    nanosleep(&ts, NULL);
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: rtsp_bench_server FILE PORT CLIENTS SECONDS PUSHLOG\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f)
        return 1;
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    std::vector<annexb_frame> frames =
        annexb_split_frames(data.data(), data.size(), RTSP_CODEC_ID_VIDEO_H264);
    int clients = atoi(argv[3]);
    double seconds = atof(argv[4]);
    FILE* log = fopen(argv[5], "w");
    if (frames.empty() || !log)
        return 1;

    // The library's log lines go to standard output; keep them out of the figures.
    if (!freopen("/dev/null", "w", stdout))
        return 1;
    rtsp_server* srv = rtsp_create_server(atoi(argv[2]));
    rtsp_session* s = srv ? rtsp_new_session(srv, "/usb/0") : NULL;
    if (!s || rtsp_set_video(s, RTSP_CODEC_ID_VIDEO_H264, NULL, 0) < 0)
        return 1;

    const uint64_t period = 1000000 / 30;
    std::vector<double> tx_us;
    uint64_t start = rtsp_monotonic_usec(), next = start;
    for (uint64_t k = 0; rtsp_monotonic_usec() < start + (uint64_t)(seconds * 1e6); k++) {
        sleep_until(next);
        next += period;
        const annexb_frame& fr = frames[k % frames.size()];
        bool full = playing_clients(srv) == clients;
        uint64_t t0 = rtsp_monotonic_usec();
        rtsp_tx_video(s, data.data() + fr.offset, (int)fr.size, k * period);
        uint64_t t1 = rtsp_monotonic_usec();
        rtsp_do_event(srv);
        fprintf(log, "%llu %llu\n", (unsigned long long)k, (unsigned long long)t0);
        if (full)
            tx_us.push_back((double)(t1 - t0));
    }
    fclose(log);
    rtsp_destroy_server(srv);
    std::sort(tx_us.begin(), tx_us.end());
    if (tx_us.empty()) {
        fprintf(stderr, "tx frames=0\n");
        return 0;
    }
    fprintf(stderr, "tx frames=%zu p50_us=%.1f p99_us=%.1f\n", tx_us.size(), tx_us[tx_us.size() / 2],
            tx_us[std::min(tx_us.size() - 1, tx_us.size() * 99 / 100)]);
    return 0;
}
