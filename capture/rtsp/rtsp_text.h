// Text written into a caller's buffer: never past its size, always NUL-terminated, and once one
// byte or less is left nothing more is added.
#pragma once
#include <stdarg.h>
#include <stdio.h>

struct rtsp_text {
    char* buf;
    int size;
    int len;

    rtsp_text(char* b, int s) : buf(b), size(s), len(0) {
        if (size > 0)
            buf[0] = 0;
    }

    bool full() const { return size - len <= 1; }

    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (full())
            return;
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(buf + len, (size_t)(size - len), fmt, ap);
        va_end(ap);
        if (n > 0)
            len += n < size - len ? n : size - len - 1;
    }
};
