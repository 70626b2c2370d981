/*
 * Parses a body, masks it in place by recursion and writes it out again, so JSON comes back
 * compact, without its original spacing.
 */
#include "SecretMask.h"

#include <nlohmann/json.hpp>

namespace {

bool secret_key(const std::string& key) {
    return key == "accessToken" || key == "token" || key == "password" || key == "pass";
}

void mask(nlohmann::json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Only a string is replaced; an object or array under a secret key is searched like
            // any other value.
            if (secret_key(it.key()) && it.value().is_string())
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

std::string mask_secrets(const std::string& body) {
    // With exceptions turned off, a parse failure gives a discarded value.
    nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded())
        return body;
    mask(doc);
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
