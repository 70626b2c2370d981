// Reading optional JSON members into record fields (internal to the common library).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

namespace vornapp::detail {

// Takes j[key] into field when present and not null; a value of the wrong type throws.
template <typename T>
void take(const nlohmann::json& j, const char* key, T& field) {
    auto it = j.find(key);
    if (it != j.end() && !it->is_null())
        field = it->get<T>();
}

template <typename T>
void take(const nlohmann::json& j, const char* key, std::optional<T>& field) {
    auto it = j.find(key);
    if (it != j.end() && !it->is_null())
        field = it->get<T>();
}

}  // namespace vornapp::detail
