// RTSP message parser: frame size, start line, URI and the header lines.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "rtsp_log.h"
#include "rtsp_msg.h"

// Turns received bytes into a message record in two stages: first it finds out whether a whole
// message has arrived, then it fills the record. rtsp_msg_parse_from_array drives both and returns
// the bytes used, 0 when more data is needed, or -1 for bad input. The start line decides between
// request and response, and each header line then goes to the handler whose name it begins with.
// Handlers allocate their value in a slot of the record, so a failure after the start line
// releases the whole record. Headers with no handler are logged and skipped.
static bool is_visible(char c) {
    return isgraph((unsigned char)c) != 0;
}

// Cuts to size - 1 characters and always terminates: ten characters into a size of 4 leave three
// and the NUL. The size must be at least 1 and n must not be negative.
static void copy_cut(char* dst, int size, const char* src, int n) {
    if (n > size - 1)
        n = size - 1;
    memcpy(dst, src, (size_t)n);
    dst[n] = 0;
}

// Returns the start of the next line, or null when the line is ended by a NUL, a lone CR or a lone
// LF. On null dst is left as it was.
const char* rtsp_msg_get_line(const char* src, char* dst, int size) {
    const char* p = src;
    while (*p && *p != '\r' && *p != '\n')
        p++;
    // p[1] is read only after a CR was seen, so the test never looks past the terminating NUL.
    if (p[0] != '\r' || p[1] != '\n')
        return NULL;
    // A long line is cut in dst, but the returned pointer still moves past all of it.
    if (dst && size > 0)
        copy_cut(dst, size, src, (int)(p - src));
    return p + 2;
}

// Reads the signed Content-Length value of a header line; false when the line does not hold one.
static bool read_content_length(const char* line, long* value) {
    static const char name[] = "Content-Length:";
    if (strncmp(line, name, sizeof(name) - 1) != 0)
        return false;
    // strtol moves end only when it finds a number, which tells a missing value from a real 0. A
    // value too large for long becomes LONG_MAX, which the caller's limit refuses.
    const char* p = line + sizeof(name) - 1;
    char* end = NULL;
    *value = strtol(p, &end, 10);
    return end != p;
}

// Returns the length of the first message with its body, 0 while it is incomplete, or -1 when it
// can never become valid. Bytes after that message are not counted.
int rtsp_msg_frame_size(const void* data, int size) {
    const char* buf = (const char*)data;
    if (!buf || size <= 0)
        return 0;
    // The search goes by size because the data may hold NUL bytes. Without a line end the caller
    // is told to wait, but only up to the line limit, so endless input is refused.
    const char* eol = (const char*)memmem(buf, (size_t)size, "\r\n", 2);
    if (!eol)
        return size > RTSP_MSG_MAX_LINE ? -1 : 0;
    const char* end = (const char*)memmem(buf, (size_t)size, "\r\n\r\n", 4);
    if (!end)
        return size > RTSP_MSG_MAX_FRAME ? -1 : 0;
    const char* block_end = end + 4;
    // Counts the headers with the four bytes of the last line end and the empty line.
    int hdr_len = (int)(block_end - buf);
    if (hdr_len > RTSP_MSG_MAX_FRAME)  // the empty line came after the frame limit
        return -1;

    long content_length = 0;
    // Scanning starts after the start line. If no header follows, eol equals end and the loop does
    // not run.
    const char* line = eol + 2;
    // The last header's line end sits at end and the empty line at end + 2, so the loop stops
    // there and the search inside it always finds a line end.
    while (line < end + 2) {
        const char* next = (const char*)memmem(line, (size_t)(block_end - line), "\r\n", 2);
        char text[RTSP_MSG_MAX_LINE];
        copy_cut(text, sizeof(text), line, (int)(next - line));
        // This prefix has no colon, while the reader wants one. A line such as "Content-Length :
        // 5" therefore fails instead of passing as a message without a body.
        if (strncmp(text, "Content-Length", 14) == 0) {
            // A negative value or one that cannot fit beside the headers never makes a message.
            if (!read_content_length(text, &content_length) || content_length < 0 ||
                content_length > RTSP_MSG_MAX_FRAME - hdr_len) {
                ERR("parse Content-Length failed. line: %s", text);
                return -1;
            }
        }
        line = next + 2;
    }
    // With 60 header bytes and a length of 20 this returns 0 until 80 bytes are present, then 80.
    // The sum cannot overflow because the length was limited against hdr_len above.
    if (size < hdr_len + content_length)
        return 0;
    return hdr_len + (int)content_length;
}

int rtsp_msg_parse_uri(const char* line, rtsp_msg_uri_s* uri) {
    int scheme = rtsp_msg_str2int(rtsp_msg_uri_scheme_tbl, RTSP_ARRAY_SIZE(rtsp_msg_uri_scheme_tbl), line);
    if (scheme == RTSP_MSG_URI_SCHEME_BUTT) {
        ERR("parse scheme failed. line: %s", line);
        return -1;
    }
    uri->scheme = (uint32_t)scheme;
    // Cleared first, so that a URI without a port or path leaves 0 and an empty text.
    uri->port = 0;
    uri->ipaddr[0] = 0;
    uri->abspath[0] = 0;

    const char* p = line;
    // Steps over the scheme, lower-case letters and the colon, so that p should now be at "//".
    while (islower((unsigned char)*p) || *p == ':')
        p++;
    if (p[0] != '/' || p[1] != '/') {
        ERR("parse ip failed. line: %s", line);
        return -1;
    }
    p += 2;
    const char* host = p;
    while (is_visible(*p) && *p != ':' && *p != '/')
        p++;
    // The host ends here but is copied only after the port has been checked, so the end must be
    // kept while p moves on.
    const char* host_end = p;
    if (*p == ':') {
        p++;
        // A colon must be followed by at least one digit: "host:/a" is refused, "host/a" is not.
        if (!isdigit((unsigned char)*p)) {
            ERR("parse uri port failed. line: %s", line);
            return -1;
        }
        uri->port = (uint16_t)strtoul(p, NULL, 10);
    }
    copy_cut(uri->ipaddr, sizeof(uri->ipaddr), host, (int)(host_end - host));
    // strtoul did not move p, so the port digits are skipped here to reach the path.
    while (is_visible(*p) && *p != '/')
        p++;
    if (*p == '/') {
        // The stored path keeps its leading slash.
        const char* path = p;
        while (is_visible(*p))
            p++;
        copy_cut(uri->abspath, sizeof(uri->abspath), path, (int)(p - path));
    }
    return (int)(p - line);
}

// Skips a word of visible characters and the one character after it.
static const char* skip_word(const char* p) {
    while (is_visible(*p))
        p++;
    // At the end of the text p stays on the NUL, so a second call cannot run past it.
    return *p ? p + 1 : p;
}

// A request line is method, URI and version; a response line is version and status. The method is
// tried first, and a line that fits neither is refused.
int rtsp_msg_parse_startline(rtsp_msg_s* msg, const char* line) {
    const char* version = rtsp_msg_version_tbl[RTSP_MSG_VERSION_1_0].strval;
    int method = rtsp_msg_str2int(rtsp_msg_method_tbl, RTSP_ARRAY_SIZE(rtsp_msg_method_tbl), line);
    if (method != RTSP_MSG_METHOD_BUTT) {
        msg->type = RTSP_MSG_TYPE_REQUEST;
        msg->hdrs.reqline.method = (uint32_t)method;
        const char* p = skip_word(line);
        if (rtsp_msg_parse_uri(p, &msg->hdrs.reqline.uri) <= 0)
            return -1;
        // p still points to the start of the URI, so this skips the whole URI and the space before
        // the version.
        p = skip_word(p);
        // Only the beginning is compared, so text after the version does not matter.
        if (strncmp(p, version, strlen(version)) != 0) {
            ERR("parse version failed. line: %s", line);
            return -1;
        }
        msg->hdrs.reqline.version = RTSP_MSG_VERSION_1_0;
        return 0;
    }
    if (strncmp(line, version, strlen(version)) == 0) {
        msg->type = RTSP_MSG_TYPE_RESPONSE;
        msg->hdrs.resline.version = RTSP_MSG_VERSION_1_0;
        const char* p = skip_word(line);
        unsigned status = 0;
        // The number is all that is kept; the reason text after it is not stored.
        if (sscanf(p, "%u", &status) != 1) {
            ERR("parse status-code failed. line: %s", line);
            return -1;
        }
        msg->hdrs.resline.status = status;
        return 0;
    }
    ERR("parse startline failed: %s", line);
    return -1;
}

// The text after the header's colon and its spaces, or null when a non-visible character comes first.
static const char* header_value(const char* line) {
    const char* p = line;
    // A NUL is not visible either, so a line without a colon ends in null and the loop stays
    // inside the text.
    while (*p != ':') {
        if (!is_visible(*p))
            return NULL;
        p++;
    }
    p++;
    while (*p == ' ')
        p++;
    return p;
}

// Frees the slot's earlier value and allocates a new one, so that the last line of a header wins.
#define NEW_SLOT(msg, field, type)                          \
    do {                                                    \
        rtsp_mem_free((msg)->field);                        \
        (msg)->field = (type*)rtsp_mem_alloc(sizeof(type)); \
        if (!(msg)->field) {                                \
            ERR("rtsp_mem_alloc for %s failed", #type);     \
            return -1;                                      \
        }                                                   \
    } while (0)

// Returns from the function that uses it. Clearing the slot after freeing it keeps a later
// rtsp_msg_free or NEW_SLOT from freeing the same memory again.
#define FAIL_SLOT(msg, field, line)                     \
    do {                                                \
        ERR("parse %s failed. line: %s", #field, line); \
        rtsp_mem_free((msg)->field);                    \
        (msg)->field = NULL;                            \
        return -1;                                      \
    } while (0)

static int parse_cseq(rtsp_msg_s* msg, const char* line) {
    NEW_SLOT(msg, cseq, rtsp_msg_cseq_s);
    if (sscanf(line, "CSeq: %u", &msg->cseq->cseq) != 1)
        FAIL_SLOT(msg, cseq, line);
    return 0;
}

static int parse_session(rtsp_msg_s* msg, const char* line) {
    NEW_SLOT(msg, session, rtsp_msg_session_s);
    // Reads at most eight hex digits, the width the builder writes, and stops at other text:
    // "0000002A;timeout=60" gives 0x2A.
    if (sscanf(line, "Session: %8X", &msg->session->session) != 1)
        FAIL_SLOT(msg, session, line);
    return 0;
}

// The value stored here is provisional: rtsp_msg_parse_from_array replaces it with the length of
// the body it really holds.
static int parse_content_length(rtsp_msg_s* msg, const char* line) {
    NEW_SLOT(msg, content_length, rtsp_msg_content_length_s);
    if (sscanf(line, "Content-Length: %u", &msg->content_length->length) != 1)
        FAIL_SLOT(msg, content_length, line);
    return 0;
}

// Takes the printable text of a header value, cut to size-1 characters.
static bool parse_text(const char* line, char* dst, int size) {
    const char* p = header_value(line);
    if (!p)
        return false;
    const char* start = p;
    // isprint accepts spaces, unlike is_visible, so a value of several words is taken whole. A tab
    // or other control character ends it.
    while (isprint((unsigned char)*p))
        p++;
    copy_cut(dst, size, start, (int)(p - start));
    return true;
}

static int parse_date(rtsp_msg_s* msg, const char* line) {
    NEW_SLOT(msg, date, rtsp_msg_date_s);
    if (!parse_text(line, msg->date->http_date, sizeof(msg->date->http_date)))
        FAIL_SLOT(msg, date, line);
    return 0;
}

static int parse_server(rtsp_msg_s* msg, const char* line) {
    NEW_SLOT(msg, server, rtsp_msg_server_s);
    if (!parse_text(line, msg->server->server, sizeof(msg->server->server)))
        FAIL_SLOT(msg, server, line);
    return 0;
}

static int parse_user_agent(rtsp_msg_s* msg, const char* line) {
    NEW_SLOT(msg, user_agent, rtsp_msg_user_agent_s);
    if (!parse_text(line, msg->user_agent->user_agent, sizeof(msg->user_agent->user_agent)))
        FAIL_SLOT(msg, user_agent, line);
    return 0;
}

// The bits of every table entry whose text occurs in the header value; -1 without a value.
static long find_bits(const char* line, const rtsp_msg_int2str_tbl_s* tbl, int num, int* first) {
    const char* p = header_value(line);
    if (!p)
        return -1;
    long bits = 0;
    *first = -1;
    for (int i = 0; i < num - 1; i++) {
        // The text may stand anywhere in the value, so separators and order do not matter. first
        // is therefore the earliest match in table order, not in the header.
        if (strstr(p, tbl[i].strval)) {
            bits |= 1L << tbl[i].intval;
            if (*first < 0)
                *first = tbl[i].intval;
        }
    }
    return bits;
}

static int parse_content_type(rtsp_msg_s* msg, const char* line) {
    NEW_SLOT(msg, content_type, rtsp_msg_content_type_s);
    // Stays -1 both when the line has no value and when no known type occurs in it, so one test
    // covers both.
    int first = -1;
    find_bits(line, rtsp_msg_content_type_tbl, RTSP_ARRAY_SIZE(rtsp_msg_content_type_tbl), &first);
    if (first < 0) {
        rtsp_mem_free(msg->content_type);
        msg->content_type = NULL;
        return -1;
    }
    msg->content_type->type = (uint32_t)first;
    return 0;
}

static int parse_accept(rtsp_msg_s* msg, const char* line) {
    NEW_SLOT(msg, accept, rtsp_msg_accept_s);
    int first = -1;
    long bits =
        find_bits(line, rtsp_msg_content_type_tbl, RTSP_ARRAY_SIZE(rtsp_msg_content_type_tbl), &first);
    // Only a missing value fails. A value with no known type gives the mask 0, which is kept and
    // makes DESCRIBE answer 406.
    if (bits < 0)
        FAIL_SLOT(msg, accept, line);
    msg->accept->accept = (uint32_t)bits;
    return 0;
}

static int parse_public(rtsp_msg_s* msg, const char* line) {
    NEW_SLOT(msg, public_, rtsp_msg_public_s);
    int first = -1;
    long bits = find_bits(line, rtsp_msg_method_tbl, RTSP_ARRAY_SIZE(rtsp_msg_method_tbl), &first);
    if (bits < 0)
        FAIL_SLOT(msg, public_, line);
    msg->public_->public_ = (uint32_t)bits;
    return 0;
}

// Reads "<key>%u" where the key occurs in the line; false when absent or not a number.
static bool find_number(const char* line, const char* key, const char* fmt, unsigned* value) {
    // The scan starts at the key itself, so fmt must begin with the same key.
    const char* p = strstr(line, key);
    return p && sscanf(p, fmt, value) == 1;
}

// Needs "RTP/AVP" in the line. The parameters are optional, and a flag records each one found so
// that later code knows which fields count.
static int parse_transport(rtsp_msg_s* msg, const char* line) {
    NEW_SLOT(msg, transport, rtsp_msg_transport_s);
    rtsp_msg_transport_s* t = msg->transport;
    const char* p = strstr(line, "RTP/AVP");
    if (!p) {
        ERR("parse transport failed. line: %s", line);
        rtsp_mem_free(msg->transport);
        msg->transport = NULL;
        return -1;
    }
    // The lookup starts at the "RTP/AVP" found, so text before it has no influence.
    t->type = (uint32_t)rtsp_msg_str2int(rtsp_msg_transport_type_tbl,
                                         RTSP_ARRAY_SIZE(rtsp_msg_transport_type_tbl), p);
    unsigned v = 0;
    if (find_number(line, "ssrc=", "ssrc=%X", &v)) {
        // Flags are only added, never assigned, so the new slot has to start out zeroed.
        t->flags |= RTSP_MSG_TRANSPORT_FLAG_SSRC;
        t->ssrc = v;
    }
    if (strstr(line, "unicast"))
        t->flags |= RTSP_MSG_TRANSPORT_FLAG_UNICAST;
    if (strstr(line, "multicast"))
        t->flags |= RTSP_MSG_TRANSPORT_FLAG_MULTICAST;
    // "%*u" is read but not counted, so "client_port=5000" and "client_port=5000-5001" both
    // succeed with 5000.
    if (find_number(line, "client_port=", "client_port=%u-%*u", &v)) {
        t->flags |= RTSP_MSG_TRANSPORT_FLAG_CLIENT_PORT;
        // Stored without a cast to 16 bits; SETUP checks the range and refuses a port it cannot
        // use.
        t->client_port = v;
    }
    if (find_number(line, "server_port=", "server_port=%u-%*u", &v)) {
        t->flags |= RTSP_MSG_TRANSPORT_FLAG_SERVER_PORT;
        t->server_port = (uint16_t)v;
    }
    if (find_number(line, "interleaved=", "interleaved=%u-%*u", &v)) {
        t->flags |= RTSP_MSG_TRANSPORT_FLAG_INTERLEAVED;
        t->interleaved = (uint8_t)v;
    }
    return 0;
}

// Lets a header be recognised but have no effect, which avoids the warning for unknown lines.
static int parse_ignored(rtsp_msg_s*, const char*) {
    return 0;
}

// The name holds the colon and the space, because it is compared as a prefix of the whole line.
struct header_parser {
    const char* name;
    int (*parse)(rtsp_msg_s* msg, const char* line);
};

static const header_parser header_parsers[] = {
    {"CSeq: ", parse_cseq},
    {"Date: ", parse_date},
    {"Session: ", parse_session},
    {"Transport: ", parse_transport},
    {"Range: ", parse_ignored},
    {"Accept: ", parse_accept},
    {"Authorization: ", parse_ignored},
    {"User-Agent: ", parse_user_agent},
    {"Public: ", parse_public},
    {"RTP-Info: ", parse_ignored},
    {"Server: ", parse_server},
    {"Content-Type: ", parse_content_type},
    {"Content-Length: ", parse_content_length},
};

// The comparison is case-sensitive. Null means that no handler exists, which the caller does not
// treat as an error.
static const header_parser* find_header(const char* line) {
    for (const header_parser& h : header_parsers) {
        if (strncmp(line, h.name, strlen(h.name)) == 0)
            return &h;
    }
    return NULL;
}

// On success the record owns its slots and body until rtsp_msg_free. The result is the count of
// bytes to drop from the input, so a following message can be parsed from there.
int rtsp_msg_parse_from_array(rtsp_msg_s* msg, const void* data, int size) {
    const char* buf = (const char*)data;
    rtsp_msg_init(msg);
    if (!buf || size <= 0)
        return 0;

    // An interleaved frame has no text lines: "$", a channel byte and a two-byte length come
    // before the payload.
    if (buf[0] == '$') {
        if (size < 4)
            return 0;
        // The casts keep bytes of 0x80 and above from turning negative. 0x01, 0x2C gives 300.
        int length = ((uint8_t)buf[2] << 8) | (uint8_t)buf[3];
        if (size < length + 4)
            return 0;
        msg->type = RTSP_MSG_TYPE_INTERLEAVED;
        msg->hdrs.interline.channel = (uint8_t)buf[1];
        msg->hdrs.interline.length = (uint16_t)length;
        msg->body = rtsp_mem_dup(buf + 4, length);
        return length + 4;
    }

    DBG("\n%s", buf);
    int frame_size = rtsp_msg_frame_size(buf, size);
    if (frame_size <= 0)
        return frame_size;

    char line[RTSP_MSG_MAX_LINE];
    const char* p = rtsp_msg_get_line(buf, line, sizeof(line));
    // The start line fills only fields inside the record and allocates no slot, so nothing has to
    // be freed here.
    if (!p || rtsp_msg_parse_startline(msg, line) < 0)
        return -1;

    for (;;) {
        const char* next = rtsp_msg_get_line(p, line, sizeof(line));
        if (!next) {  // a NUL inside the header block
            ERR("parse failed. line: %s", line);
            rtsp_msg_free(msg);
            return -1;
        }
        p = next;
        // The empty line ends the headers, and p has already moved past it to the first body byte.
        if (line[0] == 0)
            break;
        const header_parser* h = find_header(line);
        if (!h) {
            WRN("unknown line: %s", line);
            continue;
        }
        if (h->parse(msg, line) < 0) {
            ERR("parse failed. line: %s", line);
            rtsp_msg_free(msg);
            return -1;
        }
    }

    int hdr_len = (int)(p - buf);
    int content_length = 0;
    if (msg->content_length) {
        content_length = (int)msg->content_length->length;
        // The body may not reach past the frame: with a frame of 80 and 60 header bytes, at most
        // 20 are taken.
        if (content_length > frame_size - hdr_len)
            content_length = frame_size - hdr_len;
        if (content_length < 0)
            content_length = 0;
        // The length kept is the body held: a message whose Content-Length headers disagree with
        // the frame is never built or read past its body.
        msg->content_length->length = (uint32_t)content_length;
        msg->body = rtsp_mem_dup(p, content_length);
        if (!msg->body && content_length > 0) {
            ERR("set body failed");
            rtsp_msg_free(msg);
            return -1;
        }
    }
    if (hdr_len + content_length != frame_size)
        WRN("frame size is %d. but real used %d", frame_size, hdr_len + content_length);
    // The whole frame counts as used even if the sums differ, so the next parse starts at a
    // message boundary.
    return frame_size;
}
