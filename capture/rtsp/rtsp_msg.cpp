// RTSP message record: memory helpers, value tables, session ids and the header accessors.
#include "rtsp_msg.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "rtsp_log.h"

// Turns enum values and status codes into protocol text and back through tables, and fills and
// reads a message record. Start-line setters write straight into the record's union and cannot
// fail, while a header setter first obtains its zeroed slot through RTSP_MSG_SLOT and returns -1
// when memory runs out. Getters return -1 for a header whose slot is null. The null test decides
// between allocating and reusing, so a record must pass through rtsp_msg_init before its first
// setter, and rtsp_msg_free releases what the slots hold.
const rtsp_msg_int2str_tbl_s rtsp_msg_method_tbl[] = {
    {RTSP_MSG_METHOD_OPTIONS, "OPTIONS"},
    {RTSP_MSG_METHOD_DESCRIBE, "DESCRIBE"},
    {RTSP_MSG_METHOD_SETUP, "SETUP"},
    {RTSP_MSG_METHOD_PLAY, "PLAY"},
    {RTSP_MSG_METHOD_RECORD, "RECORD"},
    {RTSP_MSG_METHOD_PAUSE, "PAUSE"},
    {RTSP_MSG_METHOD_TEARDOWN, "TEARDOWN"},
    {RTSP_MSG_METHOD_ANNOUNCE, "ANNOUNCE"},
    {RTSP_MSG_METHOD_SET_PARAMETER, "SET_PARAMETER"},
    {RTSP_MSG_METHOD_GET_PARAMETER, "GET_PARAMETER"},
    {RTSP_MSG_METHOD_REDIRECT, "REDIRECT"},
    {RTSP_MSG_METHOD_BUTT, ""},
};

// The colon belongs to the text, so neither scheme is a prefix of the other and their order does
// not affect the lookup.
const rtsp_msg_int2str_tbl_s rtsp_msg_uri_scheme_tbl[] = {
    {RTSP_MSG_URI_SCHEME_RTSPU, "rtspu:"},
    {RTSP_MSG_URI_SCHEME_RTSP, "rtsp:"},
    {RTSP_MSG_URI_SCHEME_BUTT, ""},
};

// The empty text of the closing entry is a prefix of any string, so an unknown version ends there
// and yields RTSP_MSG_VERSION_BUTT.
const rtsp_msg_int2str_tbl_s rtsp_msg_version_tbl[] = {
    {RTSP_MSG_VERSION_1_0, "RTSP/1.0"},
    {RTSP_MSG_VERSION_BUTT, ""},
};

// "RTP/AVP/TCP" stands before its own prefix so that it is found first.
const rtsp_msg_int2str_tbl_s rtsp_msg_transport_type_tbl[] = {
    {RTSP_MSG_TRANSPORT_TYPE_RTP_AVP_TCP, "RTP/AVP/TCP"},
    {RTSP_MSG_TRANSPORT_TYPE_RTP_AVP, "RTP/AVP"},
    {RTSP_MSG_TRANSPORT_TYPE_BUTT, ""},
};

// Matching is by prefix, so a value with parameters after it, such as
// "application/sdp;charset=utf-8", still gives RTSP_MSG_CONTENT_TYPE_SDP.
const rtsp_msg_int2str_tbl_s rtsp_msg_content_type_tbl[] = {
    {RTSP_MSG_CONTENT_TYPE_SDP, "application/sdp"},
    {RTSP_MSG_CONTENT_TYPE_RTSL, "application/rtsl"},
    {RTSP_MSG_CONTENT_TYPE_MHEG, "application/mheg"},
    {RTSP_MSG_CONTENT_TYPE_BUTT, ""},
};

// The last entry also names every code that the table lacks.
const rtsp_msg_int2str_tbl_s rtsp_msg_status_code_tbl[] = {
    {100, "Continue"},
    {200, "OK"},
    {201, "Created"},
    {250, "Low on Storage Space"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {451, "Invalid parameter"},
    {452, "Illegal Conference Identifier"},
    {453, "Not Enough Bandwidth"},
    {454, "Session Not Found"},
    {455, "Method Not Valid In This State"},
    {456, "Header Field Not Valid"},
    {457, "Invalid Range"},
    {458, "Parameter Is Read-Only"},
    {459, "Aggregate Operation Not Allowed"},
    {460, "Only Aggregate Operation Allowed"},
    {461, "Unsupported Transport"},
    {462, "Destination Unreachable"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "RTSP Version Not Supported"},
    {551, "Option not support"},
};
// The header declares the status table without a bound, so other sources cannot take its sizeof
// and need this count to pass as num.
const int rtsp_msg_status_code_num = RTSP_ARRAY_SIZE(rtsp_msg_status_code_tbl);

void* rtsp_mem_alloc(int size) {
    // Tested before the cast, because a negative int would turn into a huge size_t.
    if (size <= 0)
        return NULL;
    // The zero fill matters to the header setters: a new transport slot starts with no flags
    // raised.
    return calloc(1, (size_t)size);
}

void rtsp_mem_free(void* ptr) {
    if (ptr)
        free(ptr);
}

// A null src is not an error; the caller then gets a zeroed block of the requested size.
void* rtsp_mem_dup(const void* src, int size) {
    void* p = rtsp_mem_alloc(size);
    if (p && src)
        memcpy(p, src, (size_t)size);
    return p;
}

char* rtsp_str_dup(const char* str) {
    if (!str)
        return NULL;
    // The extra byte takes the terminating NUL, so "abc" needs 4 bytes and an empty string still
    // gets a block of 1.
    return (char*)rtsp_mem_dup(str, (int)strlen(str) + 1);
}

int rtsp_msg_str2int(const rtsp_msg_int2str_tbl_s* tbl, int num, const char* str) {
    for (int i = 0; i < num; i++) {
        if (strncmp(tbl[i].strval, str, strlen(tbl[i].strval)) == 0)
            return tbl[i].intval;
    }
    // Reached only with a table that has no empty closing text, such as the status codes; the
    // others already match on their last entry.
    return tbl[num - 1].intval;
}

// Compares values instead of indexing, since table order may differ from enum order and status
// codes have gaps. The result points at constant text that the caller must not free.
const char* rtsp_msg_int2str(const rtsp_msg_int2str_tbl_s* tbl, int num, int intval) {
    for (int i = 0; i < num; i++) {
        if (tbl[i].intval == intval)
            return tbl[i].strval;
    }
    // An unknown value gives "" from the tables that close with a BUTT entry, but "Option not
    // support" from the status table, for example for 299.
    return tbl[num - 1].strval;
}

uint32_t rtsp_msg_gen_session_id(void) {
    static uint32_t session_id = 0x12345678;
    // Returns the value before the increment, so the first two calls give 0x12345678 and
    // 0x12345679. Being unsigned, the counter wraps to 0 after 0xffffffff.
    return session_id++;
}

int rtsp_msg_init(rtsp_msg_s* msg) {
    // Old slot pointers are overwritten without being freed, so a record already in use must go
    // through rtsp_msg_free instead. The zeroed type reads as RTSP_MSG_TYPE_REQUEST.
    memset(msg, 0, sizeof(*msg));
    return 0;
}

// Frees the slots and the body but not the record itself, which belongs to the caller. Any pointer
// field added to rtsp_msg_s needs its own line here, or the final memset drops its block.
void rtsp_msg_free(rtsp_msg_s* msg) {
    rtsp_mem_free(msg->cseq);
    rtsp_mem_free(msg->date);
    rtsp_mem_free(msg->session);
    rtsp_mem_free(msg->transport);
    rtsp_mem_free(msg->range);
    rtsp_mem_free(msg->accept);
    rtsp_mem_free(msg->authorization);
    rtsp_mem_free(msg->user_agent);
    rtsp_mem_free(msg->public_);
    rtsp_mem_free(msg->rtp_info);
    rtsp_mem_free(msg->server);
    rtsp_mem_free(msg->content_length);
    rtsp_mem_free(msg->content_type);
    rtsp_mem_free(msg->body);
    // Clearing the pointers makes a second call harmless and leaves the record ready for the
    // setters again.
    memset(msg, 0, sizeof(*msg));
}

// Copies at most size-1 characters of src and ends them with a NUL.
static void copy_text(char* dst, int size, const char* src) {
    // size must be at least 1: for 0 the subtraction wraps to the largest size_t and the limit is
    // gone. This is why the text getters test len > 0 first. A 32-byte target takes up to 31
    // characters.
    int n = (int)strnlen(src, (size_t)size - 1);
    memcpy(dst, src, (size_t)n);
    dst[n] = 0;
}

// Allocates the value of an empty header slot; the slot keeps an earlier value otherwise.
#define RTSP_MSG_SLOT(msg, field, type)                         \
    do {                                                        \
        if (!(msg)->field) {                                    \
            (msg)->field = (type*)rtsp_mem_alloc(sizeof(type)); \
            if (!(msg)->field) {                                \
                ERR("rtsp_mem_alloc for %s failed", #type);     \
                return -1;                                      \
            }                                                   \
        }                                                       \
    } while (0)

// Longer texts are cut without an error, ipaddr at 31 characters and abspath at 63, and null
// becomes an empty string. The port is not touched, so it is still 0 on a freshly initialised
// record.
int rtsp_msg_set_request(rtsp_msg_s* msg, int mt, const char* ipaddr, const char* abspath) {
    msg->type = RTSP_MSG_TYPE_REQUEST;
    msg->hdrs.reqline.method = (uint32_t)mt;
    msg->hdrs.reqline.uri.scheme = RTSP_MSG_URI_SCHEME_RTSP;
    copy_text(msg->hdrs.reqline.uri.ipaddr, sizeof(msg->hdrs.reqline.uri.ipaddr), ipaddr ? ipaddr : "");
    copy_text(msg->hdrs.reqline.uri.abspath, sizeof(msg->hdrs.reqline.uri.abspath), abspath ? abspath : "");
    msg->hdrs.reqline.version = RTSP_MSG_VERSION_1_0;
    return 0;
}

// resline shares its storage with reqline, so this overwrites the start of an earlier request
// line. The status is stored without checking it against the table.
int rtsp_msg_set_response(rtsp_msg_s* msg, int status) {
    msg->type = RTSP_MSG_TYPE_RESPONSE;
    msg->hdrs.resline.version = RTSP_MSG_VERSION_1_0;
    msg->hdrs.resline.status = (uint32_t)status;
    return 0;
}

int rtsp_msg_set_cseq(rtsp_msg_s* msg, uint32_t cseq) {
    RTSP_MSG_SLOT(msg, cseq, rtsp_msg_cseq_s);
    msg->cseq->cseq = cseq;
    return 0;
}

// With a null cseq the call only tests whether the header is present. On -1 the caller's variable
// keeps its old value.
int rtsp_msg_get_cseq(const rtsp_msg_s* msg, uint32_t* cseq) {
    if (!msg->cseq)
        return -1;
    if (cseq)
        *cseq = msg->cseq->cseq;
    return 0;
}

// A second call replaces the number in the existing slot; nothing is allocated again.
int rtsp_msg_set_session(rtsp_msg_s* msg, uint32_t session) {
    RTSP_MSG_SLOT(msg, session, rtsp_msg_session_s);
    msg->session->session = session;
    return 0;
}

int rtsp_msg_get_session(const rtsp_msg_s* msg, uint32_t* session) {
    if (!msg->session)
        return -1;
    if (session)
        *session = msg->session->session;
    return 0;
}

int rtsp_msg_set_date(rtsp_msg_s* msg, const char* date) {
    RTSP_MSG_SLOT(msg, date, rtsp_msg_date_s);
    // Declared outside the if block because date may point at it until the copy below. The asctime
    // text of a four-digit year takes 26 bytes with its NUL.
    char now[32] = {0};
    if (!date) {
        time_t t = time(NULL);
        struct tm tm;
        localtime_r(&t, &tm);
        asctime_r(&tm, now);  // the ctime form, ending in a newline
        // Cuts the generated text at its first non-printable character, here the newline, leaving
        // 24 characters such as "Thu Jan  1 00:00:00 1970". A line break inside a header value
        // would end the header early. A date given by the caller does not pass through this loop.
        for (char* p = now; *p; p++) {
            if ((unsigned char)*p < 0x20 || (unsigned char)*p > 0x7e) {
                *p = 0;
                break;
            }
        }
        date = now;
    }
    copy_text(msg->date->http_date, sizeof(msg->date->http_date), date);
    return 0;
}

int rtsp_msg_get_date(const rtsp_msg_s* msg, char* date, int len) {
    if (!msg->date)
        return -1;
    if (date && len > 0)
        copy_text(date, len, msg->date->http_date);
    return 0;
}

// A negative port means "not given": its flag is not raised and the stored value stays. Port 0
// counts as given. On a new slot, client_port 5000 with server_port -1 gives flags 1 + 2 + 8 = 11.
int rtsp_msg_set_transport_udp(rtsp_msg_s* msg, uint32_t ssrc, int client_port, int server_port) {
    RTSP_MSG_SLOT(msg, transport, rtsp_msg_transport_s);
    msg->transport->type = RTSP_MSG_TRANSPORT_TYPE_RTP_AVP;
    msg->transport->flags |= RTSP_MSG_TRANSPORT_FLAG_SSRC | RTSP_MSG_TRANSPORT_FLAG_UNICAST;
    msg->transport->ssrc = ssrc;
    if (client_port >= 0) {
        msg->transport->flags |= RTSP_MSG_TRANSPORT_FLAG_CLIENT_PORT;
        msg->transport->client_port = (uint32_t)client_port;
    }
    if (server_port >= 0) {
        msg->transport->flags |= RTSP_MSG_TRANSPORT_FLAG_SERVER_PORT;
        msg->transport->server_port = (uint16_t)server_port;
    }
    return 0;
}

int rtsp_msg_set_transport_tcp(rtsp_msg_s* msg, uint32_t ssrc, int interleaved) {
    RTSP_MSG_SLOT(msg, transport, rtsp_msg_transport_s);
    msg->transport->type = RTSP_MSG_TRANSPORT_TYPE_RTP_AVP_TCP;
    // Flags are added to those already in the slot. On a new one, channel 0 gives 1 + 32 = 33; the
    // flag is what tells channel 0 from no channel.
    msg->transport->flags |= RTSP_MSG_TRANSPORT_FLAG_SSRC;
    msg->transport->ssrc = ssrc;
    if (interleaved >= 0) {
        msg->transport->flags |= RTSP_MSG_TRANSPORT_FLAG_INTERLEAVED;
        msg->transport->interleaved = (uint8_t)interleaved;
    }
    return 0;
}

// Replaces the whole bit set, so the caller combines the types first: SDP and MHEG together are 1
// + 4 = 5.
int rtsp_msg_set_accept(rtsp_msg_s* msg, uint32_t accept) {
    RTSP_MSG_SLOT(msg, accept, rtsp_msg_accept_s);
    msg->accept->accept = accept;
    return 0;
}

int rtsp_msg_get_accept(const rtsp_msg_s* msg, uint32_t* accept) {
    if (!msg->accept)
        return -1;
    if (accept)
        *accept = msg->accept->accept;
    return 0;
}

int rtsp_msg_set_user_agent(rtsp_msg_s* msg, const char* user_agent) {
    RTSP_MSG_SLOT(msg, user_agent, rtsp_msg_user_agent_s);
    // Only null selects the default text; an empty string is stored as it is. At most 63
    // characters are kept.
    copy_text(msg->user_agent->user_agent, sizeof(msg->user_agent->user_agent),
              user_agent ? user_agent : "rtsp_msg_user_agent");
    return 0;
}

int rtsp_msg_get_user_agent(const rtsp_msg_s* msg, char* user_agent, int len) {
    if (!msg->user_agent)
        return -1;
    // A short buffer gets a cut but terminated text and the call still returns 0, so the caller
    // cannot tell that characters were lost.
    if (user_agent && len > 0)
        copy_text(user_agent, len, msg->user_agent->user_agent);
    return 0;
}

// Each method adds the bit 1 << method: OPTIONS, DESCRIBE, SETUP and PLAY give 1 + 2 + 4 + 8 = 15.
int rtsp_msg_set_public(rtsp_msg_s* msg, uint32_t mt_mask) {
    RTSP_MSG_SLOT(msg, public_, rtsp_msg_public_s);
    msg->public_->public_ = mt_mask;
    return 0;
}

int rtsp_msg_get_public(const rtsp_msg_s* msg, uint32_t* mt_mask) {
    if (!msg->public_)
        return -1;
    if (mt_mask)
        *mt_mask = msg->public_->public_;
    return 0;
}

int rtsp_msg_set_server(rtsp_msg_s* msg, const char* server) {
    RTSP_MSG_SLOT(msg, server, rtsp_msg_server_s);
    copy_text(msg->server->server, sizeof(msg->server->server), server ? server : "rtsp_msg_server");
    return 0;
}

int rtsp_msg_get_server(const rtsp_msg_s* msg, char* server, int len) {
    if (!msg->server)
        return -1;
    // With len 5 the default "rtsp_msg_server" comes back as "rtsp" plus the NUL. A null buffer or
    // a len of 0 or less copies nothing and still reports the header as present.
    if (server && len > 0)
        copy_text(server, len, msg->server->server);
    return 0;
}

// The value is not checked against the table; one that it lacks becomes an empty text in
// rtsp_msg_int2str.
int rtsp_msg_set_content_type(rtsp_msg_s* msg, int type) {
    RTSP_MSG_SLOT(msg, content_type, rtsp_msg_content_type_s);
    msg->content_type->type = (uint32_t)type;
    return 0;
}

int rtsp_msg_get_content_type(const rtsp_msg_s* msg, int* type) {
    if (!msg->content_type)
        return -1;
    if (type)
        *type = (int)msg->content_type->type;
    return 0;
}

// Stores the number only. It neither reads nor changes body, so the caller must keep the two in
// step.
int rtsp_msg_set_content_length(rtsp_msg_s* msg, int length) {
    RTSP_MSG_SLOT(msg, content_length, rtsp_msg_content_length_s);
    msg->content_length->length = (uint32_t)length;
    return 0;
}

int rtsp_msg_get_content_length(const rtsp_msg_s* msg, int* length) {
    if (!msg->content_length)
        return -1;
    if (length)
        *length = (int)msg->content_length->length;
    return 0;
}
