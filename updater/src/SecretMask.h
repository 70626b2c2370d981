// Answers of the update server as they may be logged: the values of secret keys masked.
#pragma once

#include <string>

// A JSON body with every string under "accessToken", "token", "password" or "pass" (at any
// depth) replaced by "***"; a body that is not JSON is given as it is.
std::string mask_secrets(const std::string& body);
