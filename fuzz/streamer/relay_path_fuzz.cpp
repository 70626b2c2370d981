// Any request target parses; a match always rebuilds the path it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RelayPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    RelayPath r = parseRelayPath(path);
    if (!r.name.empty() && "/connect?name=" + r.name + "&partnerName=" + r.partnerName != path)
        std::abort();
    if (r.name.empty() != r.partnerName.empty())
        std::abort();
    return 0;
}
