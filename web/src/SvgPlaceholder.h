// The picture answered in place of a camera shot that could not be taken.
#pragma once

#include <string>

// Text with "&", "<", ">", '"' and "'" written as XML entities.
std::string xml_escape(const std::string& text);

// A 400 by 300 grey SVG picture with the message, escaped, centred in it.
std::string svg_placeholder(const std::string& message);
