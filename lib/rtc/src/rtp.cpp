/*
 * Converts the header's 16 and 32 bit fields between the network byte order they are stored in and
 * the host order that callers use.
 */
#include "rtc/rtp.hpp"

#include <arpa/inet.h>

namespace rtc {

uint16_t RtpHeader::seqNumber() const {
    return ntohs(_seqNumber);
}
uint32_t RtpHeader::timestamp() const {
    return ntohl(_timestamp);
}
SSRC RtpHeader::ssrc() const {
    return ntohl(_ssrc);
}
void RtpHeader::setSeqNumber(uint16_t seq) {
    _seqNumber = htons(seq);
}
void RtpHeader::setTimestamp(uint32_t timestamp) {
    _timestamp = htonl(timestamp);
}
void RtpHeader::setSsrc(SSRC ssrc) {
    _ssrc = htonl(ssrc);
}

}  // namespace rtc
