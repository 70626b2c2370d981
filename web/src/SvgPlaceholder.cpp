/*
 * Builds an SVG picture that shows a message as text. The message passes through the escaper
 * first, so its characters cannot be read as markup and break the document.
 */
#include "SvgPlaceholder.h"

std::string xml_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each input character is looked at once and the output is not scanned again, so "a<b" gives
    // "a&lt;b", while text that is already escaped is escaped a second time.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string svg_placeholder(const std::string& message) {
    return "\n\t\t<svg width=\"400\" height=\"300\" xmlns=\"http://www.w3.org/2000/svg\">"
           "\n\t\t\t<rect width=\"100%\" height=\"100%\" fill=\"#ccc\"/>"
           "\n\t\t\t<text x=\"50%\" y=\"50%\" text-anchor=\"middle\" dy=\".3em\" font-family=\"Arial\" "
           "font-size=\"16\">" +
           xml_escape(message) + "\n\t\t\t</text>\n\t\t</svg>";
}
