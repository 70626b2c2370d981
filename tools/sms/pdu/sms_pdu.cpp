// SMS-DELIVER and SMS-SUBMIT encoding and decoding. The decoders check every length they read
// against the text left and the field it fills, so no PDU makes them read past its end.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "sms_pdu.h"

namespace {

constexpr size_t kMaxNumberDigits = 31;   // encoded
constexpr size_t kMaxAddressDigits = 30;  // decoded: "+", 30 digits and the end fit 32 bytes
constexpr size_t kMaxSmscChars = 32;
constexpr size_t kMaxUcs2Octets = 140;  // user data of one message
constexpr int kUserDataHeader = 0x40;   // TP-UDHI of the first octet: the user data begins with a header

// Reads a PDU text field by field; once a read does not fit, every later one fails too.
class Cursor {
  public:
    explicit Cursor(const char* pdu) : m_pdu(pdu != nullptr ? pdu : ""), m_length(strlen(m_pdu)) {}

    bool ok() const { return m_ok; }

    int octet() {
        char digits[3];
        return chars(2, digits) ? static_cast<int>(strtol(digits, nullptr, 16)) : 0;
    }

    // count hex digits copied into out (count + 1 bytes); false when they are not there.
    bool chars(size_t count, char* out) {
        const char* p = take(count);
        if (p == nullptr)
            return false;
        for (size_t i = 0; i < count; ++i)
            if (!isxdigit(static_cast<unsigned char>(p[i]))) {
                m_ok = false;
                return false;
            }
        memcpy(out, p, count);
        out[count] = 0;
        return true;
    }

    void fail() { m_ok = false; }
    size_t position() const { return m_position; }

  private:
    const char* take(size_t count) {
        if (!m_ok || m_length - m_position < count) {
            m_ok = false;
            return nullptr;
        }
        const char* p = m_pdu + m_position;
        m_position += count;
        return p;
    }

    const char* m_pdu;
    size_t m_length;
    size_t m_position = 0;
    bool m_ok = true;
};

void copy_text(char* out, size_t size, const char* text) {
    snprintf(out, size, "%s", text);
}

// The service-centre field into smsc (32 bytes).
bool read_smsc(Cursor& c, char* smsc) {
    smsc[0] = 0;
    const int length = c.octet();
    if (!c.ok() || length == 0)
        return c.ok();
    c.octet();  // type of address
    const size_t count = static_cast<size_t>(length - 1) * 2;
    char address[kMaxSmscChars + 1];
    if (count > kMaxSmscChars || !c.chars(count, address)) {
        c.fail();
        return false;
    }
    size_t digits = 0;
    for (size_t i = 0; i < count; ++i)
        digits += address[i] != 'F';
    if (digits > kMaxAddressDigits) {
        c.fail();
        return false;
    }
    copy_text(smsc, 32, pdu_decode_number(address, digits));
    return true;
}

// An address field (digit count, type, semi-octets) into number (32 bytes).
bool read_address(Cursor& c, char* number) {
    const int digits = c.octet();
    c.octet();  // type of address: every number is taken as international
    char address[kMaxAddressDigits + 2];
    const size_t count = static_cast<size_t>(digits + digits % 2);
    if (!c.ok() || static_cast<size_t>(digits) > kMaxAddressDigits || !c.chars(count, address)) {
        c.fail();
        return false;
    }
    copy_text(number, 32, pdu_decode_number(address, static_cast<size_t>(digits)));
    return true;
}

// The alphabet of a data coding scheme: bits 3-2 in the general and automatic-deletion groups,
// bit 2 in the message-class group; the message-waiting groups give GSM 7-bit, or UCS-2 for
// 0xE0-0xEF. A reserved coding is taken as GSM 7-bit, as receivers do.
enum Alphabet { kGsm7, kData8, kUcs2 };

Alphabet alphabet_of(int dcs) {
    if ((dcs & 0x80) == 0)
        return (dcs & 0x0C) == 0x04 ? kData8 : (dcs & 0x0C) == 0x08 ? kUcs2 : kGsm7;
    if ((dcs & 0xF0) == 0xE0)
        return kUcs2;
    if ((dcs & 0xF0) == 0xF0)
        return (dcs & 0x04) != 0 ? kData8 : kGsm7;
    return kGsm7;
}

// Bit 5 of the general groups: the user data is compressed.
bool is_compressed(int dcs) {
    return (dcs & 0xA0) == 0x20;
}

// Octets of user data that a user-data length gives: septets for uncompressed GSM 7-bit text,
// octets for every other coding.
size_t user_data_octets(int dcs, int length) {
    const size_t n = static_cast<size_t>(length);
    return alphabet_of(dcs) == kGsm7 && !is_compressed(dcs) ? (n * 7 + 7) / 8 : n;
}

// UTF-8 text cut to at most size - 1 bytes on a character boundary.
void copy_utf8(char* out, size_t size, const char* text) {
    size_t n = strlen(text);
    if (n > size - 1) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    memcpy(out, text, n);
    out[n] = 0;
}

// User-data length and user data; UCS-2 text into text (256 bytes). With has_header (the first
// octet's TP-UDHI bit) the user-data header is skipped; without one, skip_prefix drops a leading
// "0A002F" of the received messages. Other alphabets leave the text empty.
int read_user_data(Cursor& c, bool has_header, int dcs, bool skip_prefix, char* text, int32_t* udl) {
    const int length = c.octet();
    if (!c.ok())
        return PDU_MALFORMED;
    if (udl != nullptr)
        *udl = length;
    const size_t octets = user_data_octets(dcs, length);
    char data[2 * 255 + 1];
    if (!c.chars(octets * 2, data))
        return PDU_MALFORMED;
    const char* hex = data;
    if (has_header) {
        // Its length octet and that many octets, all inside the user data.
        Cursor header(data);
        const size_t size = static_cast<size_t>(header.octet()) + 1;
        if (!header.ok() || size > octets)
            return PDU_MALFORMED;
        hex += 2 * size;
    } else if (skip_prefix && octets >= 3 && strncasecmp(hex, "0A002F", 6) == 0) {
        hex += 6;
    }
    if (alphabet_of(dcs) != kUcs2 || is_compressed(dcs))
        return PDU_UNSUPPORTED;
    copy_utf8(text, 256, pdu_ucs2_hex_to_utf8(hex));
    return PDU_OK;
}

}  // namespace

const char* pdu_encode_number(const char* number) {
    static char out[kMaxNumberDigits + 2];
    char digits[kMaxNumberDigits + 2];
    size_t n = 0;
    for (const char* p = number != nullptr ? number : ""; *p != 0 && n < kMaxNumberDigits; ++p)
        if (isdigit(static_cast<unsigned char>(*p)))
            digits[n++] = *p;
    digits[n] = 0;
    pdu_pad_odd(digits, n);
    const size_t length = strlen(digits);
    pdu_swap_pairs(digits, out, length);
    out[length] = 0;
    return out;
}

const char* pdu_decode_number(const char* semi_octets, size_t digits) {
    static char out[kMaxAddressDigits + 2];
    out[0] = 0;
    if (semi_octets == nullptr)
        return out;
    char swapped[2 * kMaxSmscChars + 1];
    const size_t length = strnlen(semi_octets, sizeof(swapped) - 1);
    pdu_swap_pairs(semi_octets, swapped, length);
    swapped[length] = 0;
    const size_t wanted = digits < kMaxAddressDigits ? digits : kMaxAddressDigits;
    if (pdu_strip_filler(swapped, out + 1, wanted + 1) > 0)
        out[0] = '+';
    else
        out[0] = 0;
    return out;
}

const char* pdu_decode_timestamp(const char* scts) {
    static char out[64];
    out[0] = 0;
    if (scts == nullptr || strnlen(scts, 14) < 14)
        return out;
    char swapped[14];
    pdu_swap_pairs(scts, swapped, 14);
    int field[6];
    for (int i = 0; i < 6; ++i) {  // the seventh, the zone, is dropped
        if (!isdigit(static_cast<unsigned char>(swapped[2 * i])) ||
            !isdigit(static_cast<unsigned char>(swapped[2 * i + 1])))
            return out;
        field[i] = (swapped[2 * i] - '0') * 10 + (swapped[2 * i + 1] - '0');
    }
    snprintf(out, sizeof(out), "20%02d/%02d/%02d %02d:%02d:%02d", field[0], field[1], field[2], field[3],
             field[4], field[5]);
    return out;
}

const char* pdu_encode_submit_smsc(const char* recipient, const char* text, const char* smsc) {
    static char out[1024];
    out[0] = 0;
    const char* number = pdu_encode_number(recipient);
    size_t digits = 0;
    for (const char* p = number; *p != 0; ++p)
        digits += *p != 'F';
    const char* data = pdu_utf8_to_ucs2_hex(text);
    const size_t octets = strlen(data) / 2;
    // Nothing to send to, a text that does not convert, or more than one message holds.
    if (digits == 0 || (octets == 0 && text != nullptr && text[0] != 0) || octets > kMaxUcs2Octets)
        return out;
    char recipient_field[64];
    snprintf(recipient_field, sizeof(recipient_field), "%02zX91%s", digits, number);

    char smsc_field[64] = "00";
    if (smsc != nullptr && smsc[0] != 0) {
        const char* centre = pdu_encode_number(smsc);
        size_t centre_digits = 0;
        for (const char* p = centre; *p != 0; ++p)
            centre_digits += *p != 'F';
        if (centre_digits > 0)
            snprintf(smsc_field, sizeof(smsc_field), "%02zX91%s", (centre_digits + 1) / 2 + 1, centre);
    }
    snprintf(out, sizeof(out), "%s1100%s0008AA%02zX%s", smsc_field, recipient_field, octets, data);
    return out;
}

const char* pdu_encode_submit(const char* recipient, const char* text) {
    static char out[1024];
    copy_text(out, sizeof(out), pdu_encode_submit_smsc(recipient, text, nullptr));
    return out;
}

const char* pdu_decode_smsc(const char* pdu, int* consumed) {
    static char out[32];
    Cursor c(pdu);
    const bool fits = read_smsc(c, out);
    if (!fits)
        out[0] = 0;
    if (consumed != nullptr)
        *consumed = fits ? static_cast<int>(c.position()) : 0;
    return out;
}

int pdu_decode_deliver(const char* pdu, sms_deliver_info* info) {
    if (info == nullptr)
        return PDU_MALFORMED;
    memset(info, 0, sizeof(*info));
    Cursor c(pdu);
    read_smsc(c, info->smsc);
    const int first = c.octet();  // of the message type only the header bit is examined
    read_address(c, info->sender);
    c.octet();  // protocol identifier
    info->dcs = c.octet();
    char scts[15];
    if (c.chars(14, scts))
        copy_text(info->time, sizeof(info->time), pdu_decode_timestamp(scts));
    // What does not fit leaves the fields after it empty; those before it stay.
    return c.ok() ? read_user_data(c, (first & kUserDataHeader) != 0, info->dcs, true, info->text, &info->udl)
                  : PDU_MALFORMED;
}

int pdu_decode_submit(const char* pdu, sms_submit_info* info) {
    if (info == nullptr)
        return PDU_MALFORMED;
    memset(info, 0, sizeof(*info));
    Cursor c(pdu);
    read_smsc(c, info->smsc);
    const int first = c.octet();
    c.octet();  // message reference
    read_address(c, info->recipient);
    c.octet();  // protocol identifier
    const int dcs = c.octet();
    c.octet();  // validity period, one octet
    return c.ok() ? read_user_data(c, (first & kUserDataHeader) != 0, dcs, false, info->text, nullptr)
                  : PDU_MALFORMED;
}

int pdu_tpdu_length(const char* pdu) {
    if (pdu == nullptr || strnlen(pdu, 2) < 2)
        return 0;
    Cursor c(pdu);
    const int smsc = c.octet();
    const int length = static_cast<int>(strlen(pdu) / 2) - smsc - 1;
    return c.ok() && length > 0 ? length : 0;
}
