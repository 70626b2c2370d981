#include "Answer.h"

#include <algorithm>
#include <cctype>

using nlohmann::json;

namespace {

// Recursive, within the depth that parse_answer allows.
void mask(json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (secret_member(it.key()))
                it.value() = "***";
            else
                mask(it.value());
        }
    } else if (value.is_array()) {
        for (auto& item : value)
            mask(item);
    }
}

}  // namespace

bool secret_member(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"token", "pass", "secret", "key"}) {
        if (name.find(word) != std::string::npos)
            return true;
    }
    return false;
}

json parse_answer(const std::string& body) {
    bool tooDeep = false;
    // Values below the limit are dropped as they come, so a deep body is never built.
    const auto limit = [&tooDeep](int depth, json::parse_event_t event, json&) {
        if (depth >= kMaxAnswerDepth &&
            (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
            tooDeep = true;
        return !tooDeep;
    };
    json document;
    try {
        document = json::parse(body, limit);
    } catch (const json::parse_error& e) {
        // The library quotes the text it stopped at ("; last read: '...'"): that part is left out.
        const std::string text = e.what();
        const size_t quoted = text.find("; last read: ");
        if (quoted == std::string::npos)
            throw;
        const size_t detail = text.find(": ");
        throw json::parse_error::create(e.id, e.byte, text.substr(detail + 2, quoted - detail - 2), nullptr);
    }
    if (tooDeep) {
        throw json::parse_error::create(
            101, 0, "nested deeper than " + std::to_string(kMaxAnswerDepth) + " arrays and objects", nullptr);
    }
    return document;
}

std::string mask_secrets(const std::string& body) {
    if (body.empty())
        return body;
    json document;
    try {
        document = parse_answer(body);
    } catch (const json::parse_error&) {
        return "(" + std::to_string(body.size()) + " bytes that do not parse)";
    }
    mask(document);
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}
