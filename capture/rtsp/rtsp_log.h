// Log lines of the RTSP server library: printf to standard output, unfiltered, with a level tag
// padded to five characters and the source file, line and function in brackets.
#pragma once
#include <stdio.h>

static inline const char* rtsp_log_basename(const char* path) {
    const char* base = path;
    for (; *path; ++path) {
        if (*path == '/')
            base = path + 1;
    }
    return base;
}

#define RTSP_LOG_(tag, fmt, ...) \
    printf(tag "%s:%d:%s] " fmt "\n", rtsp_log_basename(__FILE__), __LINE__, __func__, ##__VA_ARGS__)
#define ERR(fmt, ...) RTSP_LOG_("[ERROR ", fmt, ##__VA_ARGS__)
#define WRN(fmt, ...) RTSP_LOG_("[WARN  ", fmt, ##__VA_ARGS__)
#define INF(fmt, ...) RTSP_LOG_("[INFO  ", fmt, ##__VA_ARGS__)
#define DBG(fmt, ...) RTSP_LOG_("[DEBUG ", fmt, ##__VA_ARGS__)
