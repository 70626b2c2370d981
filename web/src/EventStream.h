// Server-sent events of the status stream.
#pragma once

#include <string>

// Appends "event: <name>\r\ndata: <data>\r\n\r\n" to text.
void format_sse_event(std::string& text, const std::string& name, const std::string& data);
