// SDP text from a viewer: parsed, inspected and written again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "description_access.hpp"
#include "rtc/description.hpp"

// Runs the input through the description's parser, accessors and SDP writer as an answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // Nothing here catches, so an exception from the constructor or a later call ends the run as a
    // crash.
    rtc::Description d(text, "answer");
    (void)d.iceUfrag();
    (void)d.fingerprint();
    for (const auto& e : rtc::impl::DescriptionAccess::entries(d)) {
        (void)e.payloadTypes();
        (void)e.getSSRCs();
        (void)rtc::impl::DescriptionAccess::attribute(e, "sctp-port");
    }
    (void)d.generateSdp();
    return 0;
}
