// The codec's self-test: decodes a stored message, encodes two and decodes one back, and prints a
// line for every check; the result counts the checks that failed.
#include <stdio.h>
#include <string.h>

#include "sms_pdu.h"

namespace {

// Collects failures instead of stopping at the first, so one run shows every mismatch.
struct Checks {
    int failed = 0;
    char names[512] = "";

    void expect(const char* name, const char* got, const char* wanted) {
        const bool ok = strcmp(got, wanted) == 0;
        printf("  %s %s\n", ok ? "\u2714" : "\u2718", name);
        if (!ok) {
            printf("      got '%s', expected '%s'\n", got, wanted);
            ++failed;
            // Appends at the current end, with a comma once a name is there: "sender" then "time"
            // gives "sender, time". snprintf cuts the list at 511 characters and keeps it
            // terminated.
            snprintf(names + strlen(names), sizeof(names) - strlen(names), "%s%s", names[0] != 0 ? ", " : "",
                     name);
        }
    }
};

void banner(const char* text) {
    printf(
        "==================================================\n  %s\n"
        "==================================================\n",
        text);
}

}  // namespace

int pdu_self_test(void) {
    Checks checks;
    banner("SMS PDU codec self-test");

    printf("\n[1] Decode a stored SMS-DELIVER\n");
    // The first octet, 07, covers the address type 91 and six octets of swapped digits:
    // 9730071111F1 reads 79037011111 once the filler F is dropped. The sender has a digit count
    // instead, 0B for 11. The last length, 0C, is 12 octets, or six UTF-16 characters.
    const char* stored =
        "07919730071111F1040B919701214365F7000842305121436540"
        "0C041F04400438043204350442";
    sms_deliver_info deliver;
    pdu_decode_deliver(stored, &deliver);
    printf("  SMSC: %s\n  From: %s\n  Time: %s\n  Text: %s\n", deliver.smsc, deliver.sender, deliver.time,
           deliver.text);
    checks.expect("service centre", deliver.smsc, "+79037011111");
    checks.expect("sender", deliver.sender, "+79101234567");
    // The pairs 42 30 51 21 43 65 swap to 24 03 15 12 34 56; the seventh pair, the zone, is not
    // shown.
    checks.expect("time", deliver.time, "2024/03/15 12:34:56");
    checks.expect("text", deliver.text, "\u041f\u0440\u0438\u0432\u0435\u0442");

    printf("\n[2] Encode without a service centre\n");
    const char* submit =
        pdu_encode_submit("+79161234567", "\u041f\u0440\u0438\u0432\u0435\u0442 world \U0001F600");
    printf("  PDU: %s (%d octets)\n", submit, pdu_tpdu_length(submit));
    // The leading 00 is the empty service-centre field. The length 1E is 30 octets: 13 characters
    // of two octets, and the emoji as a surrogate pair of four.
    checks.expect("PDU", submit,
                  "0011000B919761214365F70008AA1E041F04400438043204350442"
                  "00200077006F0072006C00640020D83DDE00");

    printf("\n[3] Encode with a service centre and decode it back\n");
    const char* recipient = "+4915123456789";
    const char* text = "\u041f\u0440\u0438\u0432\u0435\u0442 hello \U0001F44B";
    char encoded[1024];
    // Copied out because the encoder returns a static buffer that its next call overwrites.
    snprintf(encoded, sizeof(encoded), "%s", pdu_encode_submit_smsc(recipient, text, "+491710760000"));
    printf("  PDU: %s (%d octets)\n", encoded, pdu_tpdu_length(encoded));
    sms_submit_info decoded;
    pdu_decode_submit(encoded, &decoded);
    printf("  To:   %s\n  Text: %s\n  SMSC: %s\n", decoded.recipient, decoded.text, decoded.smsc);

    printf("\n[4] Round trip\n");
    // Encoding drops the "+" and decoding puts one in front, so the numbers match only because the
    // inputs are written with it.
    checks.expect("recipient", decoded.recipient, recipient);
    checks.expect("text", decoded.text, text);
    checks.expect("service centre", decoded.smsc, "+491710760000");

    printf("\n");
    if (checks.failed == 0) {
        banner("ALL TESTS PASSED");
    } else {
        char line[600];
        // 600 bytes hold the longest list of names, 511 characters, together with the count and
        // the wording before it.
        snprintf(line, sizeof(line), "%d CHECK(S) FAILED: %s", checks.failed, checks.names);
        banner(line);
    }
    // Zero means that every check passed.
    return checks.failed;
}
