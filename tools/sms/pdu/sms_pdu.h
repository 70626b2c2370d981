// SMS PDU codec: the hexadecimal PDU text of a modem in PDU mode to readable fields, and the PDU
// text of an outgoing message. SMS-DELIVER and SMS-SUBMIT TPDUs behind a service-centre address,
// UCS-2 (UTF-16BE) text and international numbers only; a user-data header is skipped (the parts
// of a long message are decoded one by one, not joined).
//
// Every function returns text in a static buffer of its own, overwritten by its next call: the
// codec is not reentrant.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Results of the decoders.
enum {
    PDU_OK = 0,
    PDU_MALFORMED = -1,    // a length does not fit the text or its field: that field, those after it
                           // and the text left empty; the fields before it decoded
    PDU_UNSUPPORTED = -2,  // an alphabet other than UCS-2: the fields decoded, the text left empty
};

struct sms_deliver_info {
    char smsc[32];  // "+" and digits, or empty
    char sender[32];
    char time[64];   // "20yy/mm/dd hh:mm:ss", the zone dropped
    char text[256];  // UTF-8, at most 255 bytes
    int32_t dcs;
    int32_t udl;
};

struct sms_submit_info {
    char recipient[32];
    char text[256];
    char smsc[32];
};

const char* pdu_encode_number(const char* number);
const char* pdu_decode_number(const char* semi_octets, size_t digits);
const char* pdu_decode_timestamp(const char* scts);
const char* pdu_utf8_to_ucs2_hex(const char* utf8);
const char* pdu_ucs2_hex_to_utf8(const char* hex);

const char* pdu_encode_submit(const char* recipient, const char* text);
const char* pdu_encode_submit_smsc(const char* recipient, const char* text, const char* smsc);

// The service-centre field; consumed = characters it takes, 0 when it does not fit the text.
const char* pdu_decode_smsc(const char* pdu, int* consumed);
int pdu_decode_deliver(const char* pdu, sms_deliver_info* info);
int pdu_decode_submit(const char* pdu, sms_submit_info* info);
// Octets that AT+CMGS expects: the PDU without its service-centre field.
int pdu_tpdu_length(const char* pdu);

// One libiconv conversion; bytes written or -1.
ssize_t pdu_iconv(const char* from, const char* to, const char* input, size_t input_length, char* output,
                  size_t output_size);
void pdu_swap_pairs(const char* input, char* output, size_t count);
size_t pdu_strip_filler(const char* input, char* output, size_t output_size);
void pdu_pad_odd(char* text, size_t length);

// Runs the codec's own checks on standard output; the number of failed cases.
int pdu_self_test(void);
