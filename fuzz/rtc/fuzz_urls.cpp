// URLs from the settings: WebSocket and ICE server forms.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "rtc/configuration.hpp"
#include "ws_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)rtc::impl::parseWsUrl(text);
    try {
        rtc::IceServer server(text);
        (void)server.port;
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
