// Any text as a PDU through both decoders and the service-centre and length helpers, as a modem
// line hands it over: NUL-terminated.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "sms_pdu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string pdu(reinterpret_cast<const char*>(data), size);
    sms_deliver_info deliver;
    const int r = pdu_decode_deliver(pdu.c_str(), &deliver);
    // A PDU that does not fit leaves its text empty; the texts always end inside their fields.
    if (r == PDU_MALFORMED && deliver.text[0] != 0)
        abort();
    if (strnlen(deliver.text, sizeof(deliver.text)) == sizeof(deliver.text) ||
        strnlen(deliver.sender, sizeof(deliver.sender)) == sizeof(deliver.sender))
        abort();
    sms_submit_info submit;
    pdu_decode_submit(pdu.c_str(), &submit);
    int consumed = 0;
    pdu_decode_smsc(pdu.c_str(), &consumed);
    if (consumed < 0 || static_cast<size_t>(consumed) > size)
        abort();
    pdu_tpdu_length(pdu.c_str());
    pdu_ucs2_hex_to_utf8(pdu.c_str());
    return 0;
}
