// Update-server answers: the masked form that is logged, and the session's reading of the version
// answer. Neither may crash; the masked form of a JSON body is JSON again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "HttpClient.h"
#include "SecretMask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string logged = mask_secrets(body);
    nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded())
        return 0;
    if (nlohmann::json::parse(logged, nullptr, false).is_discarded())
        std::abort();
    try {
        read_version_answer(document);
    } catch (const nlohmann::json::exception&) {
        // The session ends with its "Unexpected error" here.
    }
    return 0;
}
