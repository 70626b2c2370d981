// JSON as text for log lines and messages. Strings from outside may hold invalid UTF-8; such bytes
// are replaced instead of making the serialiser throw.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

inline std::string jsonText(const nlohmann::json& value, int indent = -1) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}
