// RTSP 1.0 message record, parser and builder (requests, responses and interleaved frames).
#pragma once
#include <stddef.h>
#include <stdint.h>

// Describes one RTSP message as a tagged record: type tells which member of the hdrs union is
// valid, and each header is a separate block whose null pointer means "absent". Protocol words are
// held as enum values, and the tables with rtsp_msg_str2int and rtsp_msg_int2str convert them. A
// record starts with rtsp_msg_init, is filled and read through the accessors, and ends with
// rtsp_msg_free, which releases the blocks it owns.
enum {
    RTSP_MSG_TYPE_REQUEST = 0,
    RTSP_MSG_TYPE_RESPONSE = 1,
    RTSP_MSG_TYPE_INTERLEAVED = 2,
};

// The method value is also its bit number in the Public bit set.
enum {
    RTSP_MSG_METHOD_OPTIONS = 0,
    RTSP_MSG_METHOD_DESCRIBE,
    RTSP_MSG_METHOD_SETUP,
    RTSP_MSG_METHOD_PLAY,
    RTSP_MSG_METHOD_RECORD,
    RTSP_MSG_METHOD_PAUSE,
    RTSP_MSG_METHOD_TEARDOWN,
    RTSP_MSG_METHOD_ANNOUNCE,
    RTSP_MSG_METHOD_SET_PARAMETER,
    RTSP_MSG_METHOD_GET_PARAMETER,
    RTSP_MSG_METHOD_REDIRECT,
    // Counts the methods, 11 here, and is also the lookup result for an unknown one. A new method
    // belongs directly before it, so that the existing bit numbers stay as they are, and needs its
    // row in rtsp_msg_method_tbl.
    RTSP_MSG_METHOD_BUTT,
};

// These values do not follow the order of the rows in rtsp_msg_uri_scheme_tbl, so the table must
// be searched and not indexed.
enum { RTSP_MSG_URI_SCHEME_RTSP = 0, RTSP_MSG_URI_SCHEME_RTSPU = 1, RTSP_MSG_URI_SCHEME_BUTT = 2 };
enum { RTSP_MSG_VERSION_1_0 = 0, RTSP_MSG_VERSION_BUTT = 1 };
enum {
    RTSP_MSG_TRANSPORT_TYPE_RTP_AVP = 0,
    RTSP_MSG_TRANSPORT_TYPE_RTP_AVP_TCP = 1,
    RTSP_MSG_TRANSPORT_TYPE_BUTT = 2
};

// Tells which fields of rtsp_msg_transport_s carry a value. Zero is a possible port or channel, so
// the number alone cannot show it.
enum {
    RTSP_MSG_TRANSPORT_FLAG_SSRC = 1 << 0,
    RTSP_MSG_TRANSPORT_FLAG_UNICAST = 1 << 1,
    RTSP_MSG_TRANSPORT_FLAG_MULTICAST = 1 << 2,
    RTSP_MSG_TRANSPORT_FLAG_CLIENT_PORT = 1 << 3,
    RTSP_MSG_TRANSPORT_FLAG_SERVER_PORT = 1 << 4,
    RTSP_MSG_TRANSPORT_FLAG_INTERLEAVED = 1 << 5,
};

// The content-type value is also its bit number in the Accept bit set.
enum {
    // As bit 0 this is the value 1 in the Accept set, although the enum value itself is 0.
    RTSP_MSG_CONTENT_TYPE_SDP = 0,
    RTSP_MSG_CONTENT_TYPE_RTSL = 1,
    RTSP_MSG_CONTENT_TYPE_MHEG = 2,
    RTSP_MSG_CONTENT_TYPE_BUTT = 3,
};

// Limits of the frame-size check: the first line and the whole message.
#define RTSP_MSG_MAX_LINE 256
#define RTSP_MSG_MAX_FRAME 1024

// One row of a lookup table. The last row doubles as the default, and strval must not be null
// because the search takes its length.
struct rtsp_msg_int2str_tbl_s {
    int intval;
    const char* strval;
};

struct rtsp_msg_uri_s {
    uint32_t scheme;
    // rtsp_msg_set_request does not fill this; it stays 0 after rtsp_msg_init unless something
    // else sets it.
    uint16_t port;
    // The size includes the NUL, so 31 characters fit.
    char ipaddr[32];
    char abspath[64];
};

struct rtsp_msg_request_line_s {
    uint32_t method;
    rtsp_msg_uri_s uri;
    uint32_t version;
};

struct rtsp_msg_response_line_s {
    uint32_t version;
    uint32_t status;
};

struct rtsp_msg_interleaved_line_s {
    uint8_t channel;
    // Sixteen bits limit the length to 65535.
    uint16_t length;
};

struct rtsp_msg_cseq_s {
    uint32_t cseq;
};
struct rtsp_msg_date_s {
    // Room for the 24 characters of a generated date; a longer text from the caller is cut at 31.
    char http_date[32];
};
struct rtsp_msg_session_s {
    uint32_t session;
};
struct rtsp_msg_transport_s {
    uint32_t type;
    // RTSP_MSG_TRANSPORT_FLAG_ bits; test the matching one before using ssrc, a port or the
    // channel.
    uint32_t flags;
    uint32_t ssrc;
    uint32_t client_port;  // as given, so that a value past 65535 can be refused
    uint16_t server_port;
    uint8_t interleaved;
};
struct rtsp_msg_range_s {
    int unused;
};
struct rtsp_msg_accept_s {
    // Bit set with 1 << content type for each accepted type, not a single type value.
    uint32_t accept;
};
struct rtsp_msg_authorization_s {
    int unused;
};
struct rtsp_msg_user_agent_s {
    char user_agent[64];
};
struct rtsp_msg_public_s {
    // Bit set with 1 << method for each method; the name ends in an underscore because public is a
    // C++ keyword.
    uint32_t public_;
};
struct rtsp_msg_rtp_info_s {
    int unused;
};
struct rtsp_msg_server_s {
    char server[64];
};
struct rtsp_msg_content_length_s {
    uint32_t length;
};
struct rtsp_msg_content_type_s {
    uint32_t type;
};

// Copying this struct copies only the pointers, so just one of the copies may be passed to
// rtsp_msg_free.
struct rtsp_msg_s {
    uint32_t type;
    // The members share storage: writing one destroys the others, so type must be set together
    // with the line it describes.
    union {
        rtsp_msg_request_line_s reqline;
        rtsp_msg_response_line_s resline;
        rtsp_msg_interleaved_line_s interline;
    } hdrs;
    // From here on the record owns what the pointers refer to. The blocks must come from
    // rtsp_mem_alloc or its dup helpers, as rtsp_msg_free hands them to rtsp_mem_free.
    rtsp_msg_cseq_s* cseq;
    rtsp_msg_date_s* date;
    rtsp_msg_session_s* session;
    rtsp_msg_transport_s* transport;
    rtsp_msg_range_s* range;
    rtsp_msg_accept_s* accept;
    rtsp_msg_authorization_s* authorization;
    rtsp_msg_user_agent_s* user_agent;
    rtsp_msg_public_s* public_;
    rtsp_msg_rtp_info_s* rtp_info;
    rtsp_msg_server_s* server;
    rtsp_msg_content_length_s* content_length;
    rtsp_msg_content_type_s* content_type;
    // Untyped and without a size of its own; it is freed along with the headers.
    void* body;
};

// The bound makes the compiler reject a table whose row count differs from its enum: 11 methods
// plus the closing row give 12.
extern const rtsp_msg_int2str_tbl_s rtsp_msg_method_tbl[RTSP_MSG_METHOD_BUTT + 1];
extern const rtsp_msg_int2str_tbl_s rtsp_msg_uri_scheme_tbl[RTSP_MSG_URI_SCHEME_BUTT + 1];
extern const rtsp_msg_int2str_tbl_s rtsp_msg_version_tbl[RTSP_MSG_VERSION_BUTT + 1];
extern const rtsp_msg_int2str_tbl_s rtsp_msg_transport_type_tbl[RTSP_MSG_TRANSPORT_TYPE_BUTT + 1];
extern const rtsp_msg_int2str_tbl_s rtsp_msg_content_type_tbl[RTSP_MSG_CONTENT_TYPE_BUTT + 1];
extern const rtsp_msg_int2str_tbl_s rtsp_msg_status_code_tbl[];
extern const int rtsp_msg_status_code_num;

// Works only on a real array whose bound is known; for a pointer it would divide the pointer's
// size. The int result suits the num parameter of the lookups.
#define RTSP_ARRAY_SIZE(a) ((int)(sizeof(a) / sizeof((a)[0])))

// Memory: zeroed blocks; null for a size of 0 or less.
void* rtsp_mem_alloc(int size);
void rtsp_mem_free(void* ptr);
void* rtsp_mem_dup(const void* src, int size);
// Returns null for a null str; otherwise the caller owns the copy and releases it with
// rtsp_mem_free.
char* rtsp_str_dup(const char* str);

int rtsp_msg_str2int(const rtsp_msg_int2str_tbl_s* tbl, int num, const char* str);
const char* rtsp_msg_int2str(const rtsp_msg_int2str_tbl_s* tbl, int num, int intval);

uint32_t rtsp_msg_gen_session_id(void);

int rtsp_msg_init(rtsp_msg_s* msg);
void rtsp_msg_free(rtsp_msg_s* msg);

// 0: more bytes needed; -1: never a valid message; else the length of the message at buf.
int rtsp_msg_frame_size(const void* data, int size);
// buf must be NUL-terminated after its len bytes. 0: more bytes needed; -1: error; else bytes used.
int rtsp_msg_parse_from_array(rtsp_msg_s* msg, const void* data, int size);
// Bytes written into buf (at most size), or -1.
int rtsp_msg_build_to_array(const rtsp_msg_s* msg, void* data, int size);

// Pieces of the parser, exposed for their tests.
const char* rtsp_msg_get_line(const char* src, char* dst, int size);
int rtsp_msg_parse_startline(rtsp_msg_s* msg, const char* line);
int rtsp_msg_parse_uri(const char* line, rtsp_msg_uri_s* uri);

int rtsp_msg_set_request(rtsp_msg_s* msg, int mt, const char* ipaddr, const char* abspath);
int rtsp_msg_set_response(rtsp_msg_s* msg, int status);
// Header setters return 0, or -1 when the slot cannot be allocated. Getters return -1 for an
// absent header and accept a null output pointer.
int rtsp_msg_set_cseq(rtsp_msg_s* msg, uint32_t cseq);
int rtsp_msg_get_cseq(const rtsp_msg_s* msg, uint32_t* cseq);
int rtsp_msg_set_session(rtsp_msg_s* msg, uint32_t session);
int rtsp_msg_get_session(const rtsp_msg_s* msg, uint32_t* session);
// A null date stands for the current local time.
int rtsp_msg_set_date(rtsp_msg_s* msg, const char* date);
int rtsp_msg_get_date(const rtsp_msg_s* msg, char* date, int len);
int rtsp_msg_set_transport_udp(rtsp_msg_s* msg, uint32_t ssrc, int client_port, int server_port);
// A negative interleaved leaves the channel out.
int rtsp_msg_set_transport_tcp(rtsp_msg_s* msg, uint32_t ssrc, int interleaved);
int rtsp_msg_set_accept(rtsp_msg_s* msg, uint32_t accept);
int rtsp_msg_get_accept(const rtsp_msg_s* msg, uint32_t* accept);
int rtsp_msg_set_user_agent(rtsp_msg_s* msg, const char* user_agent);
int rtsp_msg_get_user_agent(const rtsp_msg_s* msg, char* user_agent, int len);
int rtsp_msg_set_public(rtsp_msg_s* msg, uint32_t mt_mask);
int rtsp_msg_get_public(const rtsp_msg_s* msg, uint32_t* mt_mask);
int rtsp_msg_set_server(rtsp_msg_s* msg, const char* server);
int rtsp_msg_get_server(const rtsp_msg_s* msg, char* server, int len);
int rtsp_msg_set_content_type(rtsp_msg_s* msg, int type);
int rtsp_msg_get_content_type(const rtsp_msg_s* msg, int* type);
int rtsp_msg_set_content_length(rtsp_msg_s* msg, int length);
int rtsp_msg_get_content_length(const rtsp_msg_s* msg, int* length);
