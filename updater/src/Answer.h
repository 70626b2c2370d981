// The update server's answers: read under a nesting limit, and logged without their secrets.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Deeper than any answer the session reads; the limit keeps the work on an answer's values off
// the stack's end.
constexpr int kMaxAnswerDepth = 64;

// The answer's JSON document. A body that is not JSON, or that nests arrays and objects deeper
// than kMaxAnswerDepth, throws the JSON library's parse error, whose text quotes none of the body.
nlohmann::json parse_answer(const std::string& body);

// Whether a member of this name holds a secret: the name contains "token", "pass" (so "password"
// too), "secret" or "key", in any case.
bool secret_member(std::string name);

// A JSON body with the value of every secret member, at any depth and of any type, replaced by
// "***"; a body that parse_answer refuses is given only by its length, an empty one as it is.
std::string mask_secrets(const std::string& body);
