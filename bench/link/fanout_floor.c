/* The floor of the flight-controller fan-out: the least work of the link client's side. Reads
 * the pty in chunks of the client's size, cuts the bytes into MAVLink 1 and 2 frames by their
 * headers (no checksum check), and sends each frame as one datagram to each peer on loopback:
 * one sendmmsg per peer and read. Usage: link_fanout_floor <pty> <port>... (up to 8 peers) */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

enum { kRead = 560, kMaxFrames = 128, kMaxPeers = 8 };

int main(int argc, char** argv) {
    int fd = argc > 2 ? open(argv[1], O_RDONLY | O_NOCTTY) : -1;
    if (fd < 0)
        return 2;
    struct termios tio;
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    int peers = argc - 2 < kMaxPeers ? argc - 2 : kMaxPeers, sock[kMaxPeers];
    struct sockaddr_in to[kMaxPeers];
    for (int p = 0; p < peers; ++p) {
        sock[p] = socket(AF_INET, SOCK_DGRAM, 0);
        memset(&to[p], 0, sizeof to[p]);
        to[p].sin_family = AF_INET;
        to[p].sin_port = htons((unsigned short)atoi(argv[p + 2]));
        to[p].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    unsigned char buf[2 * kRead];
    size_t have = 0;
    struct iovec iov[kMaxFrames];
    struct mmsghdr msgs[kMaxFrames];
    for (;;) {
        ssize_t n = read(fd, buf + have, sizeof buf - have < kRead ? sizeof buf - have : kRead);
        if (n <= 0)
            return 0; /* the benchmark closed the pty */
        have += (size_t)n;
        size_t at = 0;
        unsigned frames = 0;
        while (at < have && frames < kMaxFrames) {
            if (buf[at] != 0xFD && buf[at] != 0xFE) {
                ++at;
                continue;
            }
            if (have - at < 3)
                break;
            size_t len =
                buf[at] == 0xFE ? 8u + buf[at + 1] : 12u + buf[at + 1] + (buf[at + 2] & 1 ? 13u : 0u);
            if (have - at < len)
                break;
            iov[frames].iov_base = buf + at;
            iov[frames++].iov_len = len;
            at += len;
        }
        for (int p = 0; p < peers && frames > 0; ++p) {
            memset(msgs, 0, frames * sizeof msgs[0]);
            for (unsigned f = 0; f < frames; ++f) {
                msgs[f].msg_hdr.msg_name = &to[p];
                msgs[f].msg_hdr.msg_namelen = sizeof to[p];
                msgs[f].msg_hdr.msg_iov = &iov[f];
                msgs[f].msg_hdr.msg_iovlen = 1;
            }
            sendmmsg(sock[p], msgs, frames, 0);
        }
        memmove(buf, buf + at, have - at);
        have -= at;
    }
}
