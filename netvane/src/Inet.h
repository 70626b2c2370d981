// Address text conversion and the names of scopes, shared by the value classes.
#pragma once

#include <cstdint>
#include <string>

namespace netvane::detail {

// inet_pton into a 16-byte field; -1 (logged "inet_pton: ...") when the text does not parse.
int parse_inet(unsigned char family, const std::string& text, unsigned char (&out)[16]);
// inet_ntop of a 16-byte field; empty when the family has no text form.
std::string inet_text(unsigned char family, const unsigned char (&bytes)[16]);
// Payload size of an address of the family: 4, 16, or 0 for any other family.
size_t inet_size(unsigned char family);
const char* scope_name(uint8_t scope);

}  // namespace netvane::detail
