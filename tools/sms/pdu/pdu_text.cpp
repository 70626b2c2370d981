// Text helpers of the codec: libiconv conversions between UTF-8 and UTF-16BE user data, and the
// semi-octet helpers.
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include "sms_pdu.h"

namespace {

constexpr size_t kMaxUserData = 512;  // octets of UTF-16 converted at most

// Returns -1 for anything that is not a hex digit; both letter cases are accepted.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

// Returns the bytes written, without adding a terminator. On -1 the output may already hold a
// converted beginning, so callers must go by the result and not by the buffer.
ssize_t pdu_iconv(const char* from, const char* to, const char* input, size_t input_length, char* output,
                  size_t output_size) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return -1;
    char* in = const_cast<char*>(input);
    size_t in_left = input_length;
    char* out = output;
    size_t out_left = output_size;
    // Stops at the first invalid or incomplete sequence and when the output is full.
    const size_t r = iconv(cd, &in, &in_left, &out, &out_left);
    // Closed before the result is examined, so the descriptor is released on failure too.
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return -1;
    return static_cast<ssize_t>(output_size - out_left);
}

const char* pdu_utf8_to_ucs2_hex(const char* utf8) {
    // Two hex digits for each octet and the terminator.
    static char hex[kMaxUserData * 2 + 1];
    hex[0] = 0;
    if (utf8 == nullptr)
        return hex;
    char bytes[kMaxUserData];
    const ssize_t n = pdu_iconv("UTF-8", "UTF-16BE", utf8, strlen(utf8), bytes, sizeof(bytes));
    // A failed conversion gives n = -1 and skips the loop, so invalid text, or text needing more
    // than 512 octets, yields an empty string and not a shortened one. U+041F becomes the bytes 04
    // 1F and then "041F". The cast keeps bytes from 0x80 up from being sign-extended into more
    // than two digits.
    for (ssize_t i = 0; i < n; ++i)
        snprintf(hex + 2 * i, 3, "%02X", static_cast<unsigned char>(bytes[i]));
    return hex;
}

const char* pdu_ucs2_hex_to_utf8(const char* hex) {
    static char utf8[1024];
    utf8[0] = 0;
    if (hex == nullptr)
        return utf8;
    char bytes[kMaxUserData];
    size_t count = 0;
    size_t i = 0;
    // Takes whole pairs, so a single digit left at the end is ignored. A character that is not hex
    // makes the whole result empty.
    for (; hex[i] != 0 && hex[i + 1] != 0 && count < kMaxUserData; i += 2) {
        const int high = hex_value(hex[i]);
        const int low = hex_value(hex[i + 1]);
        if (high < 0 || low < 0)
            return utf8;
        bytes[count++] = static_cast<char>(high << 4 | low);
    }
    // User data cut at the limit ends on a whole character: no high surrogate without its pair.
    const bool cut = hex[i] != 0 && hex[i + 1] != 0;
    // High surrogates are D800 to DBFF, so their first byte masked with FC is D8. A cut happens at
    // 512 octets, an even count, which puts the first byte of the last unit at count - 2.
    if (cut && count >= 2 && (static_cast<unsigned char>(bytes[count - 2]) & 0xFC) == 0xD8)
        count -= 2;
    const ssize_t n = pdu_iconv("UTF-16BE", "UTF-8", bytes, count, utf8, sizeof(utf8) - 1);
    // A failed conversion ends the text at 0, which discards anything iconv wrote before it
    // stopped.
    utf8[n > 0 ? n : 0] = 0;
    return utf8;
}

// "9701" becomes "7910"; an odd last character is copied as it is. The saved character lets input
// and output be the same buffer. No terminator is written, so the caller adds one where it needs a
// string.
void pdu_swap_pairs(const char* input, char* output, size_t count) {
    size_t i = 0;
    for (; i + 1 < count; i += 2) {
        const char first = input[i];
        output[i] = input[i + 1];
        output[i + 1] = first;
    }
    if (i < count)
        output[i] = input[i];
}

// output_size counts the terminator and so also limits the digits kept: pdu_decode_number passes
// the wanted count plus one. Only the capital F is taken as filler.
size_t pdu_strip_filler(const char* input, char* output, size_t output_size) {
    if (output_size == 0)
        return 0;
    size_t n = 0;
    for (; *input != 0 && n + 1 < output_size; ++input)
        if (*input != 'F')
            output[n++] = *input;
    output[n] = 0;
    return n;
}

// length must be the text's own length, and the buffer needs room for length + 2 bytes: "791"
// becomes "791F".
void pdu_pad_odd(char* text, size_t length) {
    if (length % 2 == 1) {
        text[length] = 'F';
        text[length + 1] = 0;
    }
}
