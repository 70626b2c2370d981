// Update-server answers: the masked form that is logged, and the session's reading of the version
// answer. Neither may crash; the masked form of an answer is JSON again with no secret member left
// readable, and that of a body that does not parse tells its length only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "Answer.h"
#include "HttpClient.h"

namespace {

using nlohmann::json;

// Depth-bounded: the answer passed parse_answer.
bool masked(const json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (secret_member(it.key()) ? it.value() != "***" : !masked(it.value()))
                return false;
        }
    } else if (value.is_array()) {
        return std::all_of(value.begin(), value.end(), masked);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string logged = mask_secrets(body);
    json document;
    try {
        document = parse_answer(body);
    } catch (const json::parse_error&) {
        if (!body.empty() && logged != "(" + std::to_string(size) + " bytes that do not parse)")
            std::abort();
        return 0;
    }
    const json reread = json::parse(logged, nullptr, false);
    if (reread.is_discarded() || !masked(reread))
        std::abort();
    try {
        read_version_answer(document);
    } catch (const json::exception&) {
        // The session ends with its "Unexpected error" here.
    }
    return 0;
}
