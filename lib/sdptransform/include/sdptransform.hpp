// SDP text to JSON, in sdptransform's layout: session fields at the top ("version", "origin",
// "name", "connection", "timing", ...), one object per "m=" line in "media" with its "type",
// "port", "protocol", "payloads", "rtp" and "fmtp" lists and its attributes. Lines and attributes
// that the grammar does not know land in "invalid" as {"value": text}; nothing throws for bad text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace sdptransform {

nlohmann::json parse(const std::string& sdp);

}  // namespace sdptransform
