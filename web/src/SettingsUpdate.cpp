#include "SettingsUpdate.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "Http.h"

using nlohmann::json;

namespace {

// Numbers with a fraction become their integer part, so that the record conversions only ever
// cast integers; a number no 64-bit integer holds is refused. A walk with a list of its own, so
// that no recursion follows a body's depth.
void cut_fractions(json& root) {
    std::vector<json*> pending{&root};
    while (!pending.empty()) {
        json& value = *pending.back();
        pending.pop_back();
        if (value.is_number_float()) {
            const double d = std::trunc(value.get<double>());
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
                throw std::out_of_range("number out of range: " + value.dump());
            value = static_cast<int64_t>(d);
        } else if (value.is_structured()) {
            for (auto& member : value)
                pending.push_back(&member);
        }
    }
}

// The body's member, in place (nothing when it is missing); members are never copied, since a
// copy recurses as deep as the value. A body that is no object fails as the JSON library's
// value() does (type_error 306).
json* member(json& body, const char* key) {
    if (!body.is_object())
        (void)body.value(key, json());  // throws
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

const json& or_null(const json* value) {
    static const json null;
    return value != nullptr ? *value : null;
}

template <typename T>
std::optional<T> group(json& body, const char* key) {
    json* value = member(body, key);
    if (value == nullptr || value->is_null())
        return std::nullopt;
    cut_fractions(*value);
    return value->get<T>();
}

uint32_t to_u32(json& body, const char* key) {
    json* found = member(body, key);
    if (found != nullptr && found->is_number())
        cut_fractions(*found);
    const json& value = or_null(found);
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (!value.is_number())
        return value.get<uint32_t>();  // the JSON library's type error
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<int64_t>() < 0)
        throw std::out_of_range(std::string(key) + " out of range: " + value.dump());
    if (value.get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        throw std::out_of_range(std::string(key) + " out of range: " + value.dump());
    return static_cast<uint32_t>(value.get<uint64_t>());
}

}  // namespace

SettingsUpdate SettingsUpdate::fromBody(const std::string& body) {
    json doc = parse_json_body(body);
    SettingsUpdate update;
    update.camera = group<CameraSettings>(doc, "cameraSettings");
    update.wifi = group<WifiSettings>(doc, "wifiSettings");
    update.starlink = group<StarlinkSettings>(doc, "starlinkSettings");
    update.externalModule = group<ExternalModuleSettings>(doc, "externalModuleSettings");
    update.logger = group<LoggerSettings>(doc, "loggerSettings");
    update.crsfBaud = to_u32(doc, "crsfBaud");
    update.crsfMode = CrsfSettings::strToCrsfMode(or_null(member(doc, "crsfMode")).get<std::string>());
    update.mavBaud = to_u32(doc, "mavBaud");
    return update;
}

void SettingsUpdate::applyTo(Parameters& store) const {
    if (camera)
        store.setCameraSettings(*camera);
    if (wifi)
        store.setWifiSettings(*wifi);
    if (starlink)
        store.setStarlinkSettings(*starlink);
    if (externalModule)
        store.setExternalModuleSettings(*externalModule);
    // These three have no unset state: an object not filled by fromBody would store its defaults,
    // such as a rate of 0.
    store.setCrsfBaud(crsfBaud);
    store.setCrsfMode(crsfMode);
    store.setMavBaud(mavBaud);
    if (logger)
        store.setLoggerSettings(*logger);
}
