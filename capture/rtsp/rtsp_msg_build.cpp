// RTSP message builder: a message record into the bytes of a request, response or interleaved frame.
#include <string.h>

#include "rtsp_log.h"
#include "rtsp_msg.h"
#include "rtsp_text.h"

namespace {

// The texts of the set bits in table order, separated by ", ".
void put_bits(rtsp_text& o, const rtsp_msg_int2str_tbl_s* tbl, int num, uint32_t mask) {
    const char* sep = "";
    // The last table entry is never looked at. An entry valued 32 or more has no bit in the 32-bit
    // mask, so it is skipped before the shift.
    for (int i = 0; i < num - 1; i++) {
        if (tbl[i].intval < 32 && (mask & (1u << tbl[i].intval))) {
            o.printf("%s%s", sep, tbl[i].strval);
            sep = ", ";
        }
    }
}
// Expands to two arguments, a table and its own entry count, so a call cannot pair one table with
// the length of another.
#define TBL(t) t, RTSP_ARRAY_SIZE(t)

// Only "//" is added here, so the scheme text must bring its own colon. Port 0 means that no port
// was given, as in rtsp_msg_parse_uri, and is left out.
void build_uri(rtsp_text& o, const rtsp_msg_uri_s& uri) {
    const char* scheme = rtsp_msg_int2str(TBL(rtsp_msg_uri_scheme_tbl), (int)uri.scheme);
    if (uri.port)
        o.printf("%s//%s:%u%s", scheme, uri.ipaddr, uri.port, uri.abspath);
    else
        o.printf("%s//%s%s", scheme, uri.ipaddr, uri.abspath);
}

void build_transport(rtsp_text& o, const rtsp_msg_transport_s& t) {
    o.printf("Transport: %s", rtsp_msg_int2str(TBL(rtsp_msg_transport_type_tbl), (int)t.type));
    // Eight hex digits with leading zeros: 0x1A2B is written as 00001A2B.
    if (t.flags & RTSP_MSG_TRANSPORT_FLAG_SSRC)
        o.printf(";ssrc=%08X", t.ssrc);
    // Multicast wins when both flags are set.
    if (t.flags & RTSP_MSG_TRANSPORT_FLAG_MULTICAST)
        o.printf(";multicast");
    else if (t.flags & RTSP_MSG_TRANSPORT_FLAG_UNICAST)
        o.printf(";unicast");
    // The record holds the first port of a pair and the second is derived: 5000 is written as
    // 5000-5001. The server ports and interleaved channels work the same way.
    if (t.flags & RTSP_MSG_TRANSPORT_FLAG_CLIENT_PORT)
        o.printf(";client_port=%u-%u", t.client_port, t.client_port + 1);
    if (t.flags & RTSP_MSG_TRANSPORT_FLAG_SERVER_PORT)
        o.printf(";server_port=%u-%u", t.server_port, t.server_port + 1);
    if (t.flags & RTSP_MSG_TRANSPORT_FLAG_INTERLEAVED)
        o.printf(";interleaved=%u-%u", t.interleaved, t.interleaved + 1);
    o.printf("\r\n");
}

int build_interleaved(const rtsp_msg_s* msg, uint8_t* buf, int size) {
    // The four header bytes must fit. This also keeps total - 4 from going negative in the copy
    // below.
    if (size < 4)
        return -1;
    int total = msg->hdrs.interline.length + 4;
    if (total > size)
        total = size;
    buf[0] = '$';
    buf[1] = msg->hdrs.interline.channel;
    // The length goes out high byte first: 300 is written as 0x01, 0x2C.
    buf[2] = (uint8_t)(msg->hdrs.interline.length >> 8);
    buf[3] = (uint8_t)msg->hdrs.interline.length;
    if (msg->body)
        memcpy(buf + 4, msg->body, (size_t)(total - 4));
    return total;
}

}  // namespace

int rtsp_msg_build_to_array(const rtsp_msg_s* msg, void* data, int size) {
    if (!msg || !data || size <= 0)
        return -1;
    // An interleaved frame is binary, so it leaves before the text writer is set up.
    if (msg->type == RTSP_MSG_TYPE_INTERLEAVED)
        return build_interleaved(msg, (uint8_t*)data, size);

    rtsp_text o((char*)data, size);
    if (msg->type == RTSP_MSG_TYPE_REQUEST) {
        const rtsp_msg_request_line_s& r = msg->hdrs.reqline;
        o.printf("%s ", rtsp_msg_int2str(TBL(rtsp_msg_method_tbl), (int)r.method));
        build_uri(o, r.uri);
        o.printf(" %s\r\n", rtsp_msg_int2str(TBL(rtsp_msg_version_tbl), (int)r.version));
    } else if (msg->type == RTSP_MSG_TYPE_RESPONSE) {
        const rtsp_msg_response_line_s& r = msg->hdrs.resline;
        o.printf("%s %u %s\r\n", rtsp_msg_int2str(TBL(rtsp_msg_version_tbl), (int)r.version), r.status,
                 rtsp_msg_int2str(rtsp_msg_status_code_tbl, rtsp_msg_status_code_num, (int)r.status));
    } else {
        return -1;
    }

    // A null slot means the header is absent, so each header below is written only when its slot
    // is filled.
    if (msg->cseq)
        o.printf("CSeq: %u\r\n", msg->cseq->cseq);
    if (msg->date)
        o.printf("Date: %s\r\n", msg->date->http_date);
    if (msg->session)
        o.printf("Session: %08X\r\n", msg->session->session);
    if (msg->transport)
        build_transport(o, *msg->transport);
    if (msg->accept) {
        o.printf("Accept: ");
        put_bits(o, TBL(rtsp_msg_content_type_tbl), msg->accept->accept);
        o.printf("\r\n");
    }
    if (msg->user_agent)
        o.printf("User-Agent: %s\r\n", msg->user_agent->user_agent);
    if (msg->public_) {
        o.printf("Public: ");
        put_bits(o, TBL(rtsp_msg_method_tbl), msg->public_->public_);
        o.printf("\r\n");
    }
    if (msg->server)
        o.printf("Server: %s\r\n", msg->server->server);
    if (msg->content_type)
        o.printf("Content-Type: %s\r\n",
                 rtsp_msg_int2str(TBL(rtsp_msg_content_type_tbl), (int)msg->content_type->type));
    if (msg->content_length)
        o.printf("Content-Length: %u\r\n", msg->content_length->length);
    // The empty line ends the header block and is needed even when no header or body follows.
    o.printf("\r\n");

    // The body is copied by count, since it may hold NUL bytes, and is cut to the room left after
    // the headers. Without a Content-Length slot no body is written.
    if (msg->content_length && msg->body && !o.full()) {
        int n = (int)msg->content_length->length;
        if (n > o.size - o.len)
            n = o.size - o.len;
        memcpy(o.buf + o.len, msg->body, (size_t)n);
        o.len += n;
    }
    // The copied body brings no terminator, so the log is bounded by the length.
    DBG("\n%.*s", o.len, o.buf);
    return o.len;
}
