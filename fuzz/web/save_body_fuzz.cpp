// Any bytes as a settings save body and as a Content-Length value: a body either converts whole
// and lands in the store as converted, or is refused with a standard exception; a body nested
// deeper than the limit never converts; answers never raise on what the store then holds.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "Http.h"
#include "SettingsUpdate.h"

namespace {

// The deepest nesting of objects and arrays in JSON text, strings skipped.
int nesting_depth(const std::string& text) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto length = parse_content_length(text.c_str(), kMaxRequestBody);
        length && *length > kMaxRequestBody + 1)
        std::abort();

    SettingsUpdate update;
    try {
        update = SettingsUpdate::fromBody(text);
    } catch (const std::exception&) {
        return 0;
    }
    if (nesting_depth(text) > kMaxBodyDepth)
        std::abort();
    Parameters store("/nonexistent/vornapp-fuzz/settings.json");  // never saved
    update.applyTo(store);
    if (store.mavBaud() != update.mavBaud || store.crsfBaud() != update.crsfBaud ||
        store.crsfMode() != update.crsfMode)
        std::abort();
    if (update.wifi && store.wifiSettings().ssid != update.wifi->ssid)
        std::abort();
    if (answer_text(store.asJson()).empty())
        std::abort();
    return 0;
}
