// Any text parses without throwing, and the result serialises.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sdptransform.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nlohmann::json session = sdptransform::parse(std::string(reinterpret_cast<const char*>(data), size));
    (void)session.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
