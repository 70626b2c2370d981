// Typed variables: storing a token, checking it, looking variables up, reading them back.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sat.h"

namespace {

// Turns token text into typed values, each held in a heap block owned by its variable, and copies
// them back out. sat_set_data drops the old value, picks a parser by the variable's type and lets
// store allocate the new block; the numeric getters share one template that checks type and size
// first. The type must be set, and data must be null or a malloc block, before the first store.
// Nothing here locks, so storing and reading the same variable from two threads needs the caller's
// own protection.
constexpr uint64_t kU32Max = 0xFFFFFFFFu;

// Digits of base 10 or 16 into value; false for no digit, another character or a value past
// 32 bits.
bool parse_digits(const char* p, int base, uint64_t& value) {
    value = 0;
    // Also rejects a lone sign and a bare "0x", because the callers have already stepped over
    // those characters.
    if (*p == 0)
        return false;
    for (; *p != 0; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        int digit;
        // Letters are folded to lower case before 'a' is subtracted, so 'f' and 'F' both give 15.
        if (isdigit(c))
            digit = c - '0';
        else if (base == 16 && isxdigit(c))
            digit = tolower(c) - 'a' + 10;
        else
            return false;
        // Cannot overflow 64 bits: the check below keeps value at 2^32 or less, so the largest
        // next result is 2^32 * 16 + 15. The exact 32-bit limits are left to the callers.
        value = value * base + digit;
        if (value > kU32Max + 1)  // one past for INT32_MIN's magnitude
            return false;
    }
    return true;
}

// A base-10 integer in 32 bits: signed or unsigned.
bool parse_decimal(const char* text, bool is_signed, int64_t& out) {
    const bool negative = text[0] == '-';
    // Any minus sign fails for an unsigned type, "-0" included.
    if (negative && !is_signed)
        return false;
    uint64_t magnitude;
    // The condition adds 1 for a sign and 0 otherwise, so exactly one sign is skipped: "+5"
    // passes, "+-5" fails at the second sign.
    if (!parse_digits(text + (text[0] == '-' || text[0] == '+'), 10, magnitude))
        return false;
    out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    // "-2147483648" fits the signed type and "2147483648" does not, though it is fine unsigned.
    // 4294967296 gets through parse_digits and is refused here.
    return is_signed ? out >= INT32_MIN && out <= INT32_MAX : out <= static_cast<int64_t>(kU32Max);
}

// The prefix is optional, so "0x1F" and "1F" both give 31.
bool parse_hex(const char* text, uint64_t& out) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    return parse_digits(text, 16, out) && out <= kU32Max;
}

// Does not free an earlier block; sat_set_data has done that by now. When the allocation fails the
// variable stays empty.
int store(sat_variable* variable, const void* value, uint32_t size, const char* what) {
    void* data = malloc(size);
    if (data == nullptr) {
        sat_log(SAT_LOG_ERROR, "sat_set_data: Memory allocation failed for %s", what);
        return SAT_ERR_NOMEM;
    }
    memcpy(data, value, size);
    variable->data = data;
    variable->size = size;
    return SAT_OK;
}

// The stored value of a variable of the given type; null when it holds none or another type.
const void* value_of(const sat_variable* variable, int type) {
    // The types must be identical, so a hex value cannot be read through sat_get_uint although
    // both are stored as 32-bit unsigned numbers.
    return variable->data != nullptr && variable->type == type ? variable->data : nullptr;
}

// Missing arguments give SAT_ERR_PARAM; an absent value, another type or too few bytes give
// SAT_ERR_GENERAL. In all these cases out is left untouched, so the caller must check the result
// before using it.
template <typename T>
int get(const sat_variable* variable, int type, T* out) {
    if (variable == nullptr || out == nullptr)
        return SAT_ERR_PARAM;
    const void* value = value_of(variable, type);
    if (value == nullptr || variable->size < sizeof(T))
        return SAT_ERR_GENERAL;
    memcpy(out, value, sizeof(T));
    return SAT_OK;
}

}  // namespace

// Depends on variable->type, which the caller chooses beforehand. A number must fill the whole
// decimal or hex token: a trailing blank or a surrounding quote makes it SAT_ERR_SYNTAX.
int sat_set_data(sat_variable* variable, const char* text) {
    if (variable == nullptr || text == nullptr) {
        sat_log(SAT_LOG_ERROR, "sat_set_data: Invalid parameters");
        return SAT_ERR_PARAM;
    }
    // Done before the text is checked, so after a failure the variable is empty rather than
    // holding its previous value. For the same reason text must not point into the variable's own
    // data.
    free(variable->data);
    variable->data = nullptr;
    variable->size = 0;
    int64_t number;
    uint64_t hex;
    switch (variable->type) {
        case SAT_VAR_INT_DEC: {
            if (!parse_decimal(text, true, number)) {
                sat_log(SAT_LOG_ERROR, "sat_set_data: Invalid integer value: '%s'", text);
                return SAT_ERR_SYNTAX;
            }
            // The cast loses nothing, since parse_decimal has already confined number to the
            // 32-bit signed range.
            const int32_t value = static_cast<int32_t>(number);
            sat_log(SAT_LOG_DEBUG, "sat_set_data: Set integer value: %d", value);
            return store(variable, &value, sizeof(value), "integer");
        }
        case SAT_VAR_UINT_DEC: {
            if (!parse_decimal(text, false, number)) {
                sat_log(SAT_LOG_ERROR, "sat_set_data: Invalid unsigned integer value: '%s'", text);
                return SAT_ERR_SYNTAX;
            }
            const uint32_t value = static_cast<uint32_t>(number);
            sat_log(SAT_LOG_DEBUG, "sat_set_data: Set unsigned integer value: %u", value);
            return store(variable, &value, sizeof(value), "unsigned integer");
        }
        case SAT_VAR_DOUBLE: {
            // strtod reads the longest numeric start and gives 0 when there is none, so "1.5V"
            // stores 1.5 and this type does not report a syntax error.
            const double value = strtod(text, nullptr);
            sat_log(SAT_LOG_DEBUG, "sat_set_data: Set double value: %lf", value);
            return store(variable, &value, sizeof(value), "double");
        }
        case SAT_VAR_NUM_HEX: {
            if (!parse_hex(text, hex)) {
                sat_log(SAT_LOG_ERROR, "sat_set_data: Invalid hex value: '%s'", text);
                return SAT_ERR_SYNTAX;
            }
            const uint32_t value = static_cast<uint32_t>(hex);
            sat_log(SAT_LOG_DEBUG, "sat_set_data: Set hex value: 0x%lx", static_cast<unsigned long>(value));
            return store(variable, &value, sizeof(value), "hex");
        }
        case SAT_VAR_BUF_HEX:
            sat_log(SAT_LOG_WARNING, "sat_set_data: HEX buffer parsing not implemented");
            return SAT_ERR_GENERAL;
        case SAT_VAR_BUF_STRING:
            sat_log(SAT_LOG_DEBUG, "sat_set_data: Set string value: '%s'", text);
            // The terminator is stored and counted too. The tokeniser keeps quotes, so the token
            // "SM" with its quotes takes 5 bytes.
            return store(variable, text, static_cast<uint32_t>(strlen(text) + 1), "string");
        default:
            sat_log(SAT_LOG_ERROR, "sat_set_data: Unknown variable type: %d", variable->type);
            return SAT_ERR_GENERAL;
    }
}

// Uses the same number parsers as sat_set_data, so both agree on decimal and hex text, but it
// leaves the variable and its stored value alone.
int sat_validate_data(const sat_variable* variable, const char* text) {
    if (variable == nullptr || text == nullptr)
        return SAT_ERR_PARAM;
    int64_t number;
    uint64_t hex;
    switch (variable->type) {
        case SAT_VAR_INT_DEC:
        case SAT_VAR_UINT_DEC:
            return parse_decimal(text, variable->type == SAT_VAR_INT_DEC, number) ? SAT_OK : SAT_ERR_SYNTAX;
        case SAT_VAR_NUM_HEX:
            return parse_hex(text, hex) ? SAT_OK : SAT_ERR_SYNTAX;
        // The content is not examined for these types.
        case SAT_VAR_DOUBLE:
        case SAT_VAR_BUF_HEX:
        case SAT_VAR_BUF_STRING:
            return SAT_OK;
        default:
            return SAT_ERR_GENERAL;
    }
}

// Returns the first record that matches by hash or by name, as a pointer into the caller's array.
sat_variable* sat_find_variable(sat_variable* variables, uint32_t count, const char* name) {
    if (variables == nullptr || name == nullptr)
        return nullptr;
    const uint32_t hash = sat_hash(name);
    for (uint32_t i = 0; i < count; ++i) {
        sat_variable* v = &variables[i];
        // A hash of 0 means none was computed; such a record can still be found by the name
        // comparison below. A hash match is taken without comparing the names, so of two names
        // with equal hashes the earlier record is returned.
        if (v->hash != 0 && v->hash == hash) {
            sat_log(SAT_LOG_DEBUG, "sat_find_variable: Found variable '%s' by hash", name);
            return v;
        }
        if (v->name != nullptr && strcmp(v->name, name) == 0) {
            sat_log(SAT_LOG_DEBUG, "sat_find_variable: Found variable '%s' by name", name);
            return v;
        }
    }
    sat_log(SAT_LOG_DEBUG, "sat_find_variable: Variable '%s' not found", name);
    return nullptr;
}

sat_variable* sat_find_variable_from_command(sat_command* command, const char* name) {
    if (command == nullptr)
        return nullptr;
    if (command->variables == nullptr || command->variable_count == 0) {
        sat_log(SAT_LOG_DEBUG, "sat_find_variable_from_command: Command has no variables");
        return nullptr;
    }
    return sat_find_variable(command->variables, command->variable_count, name);
}

int sat_get_int(const sat_variable* variable, int32_t* out) {
    return get(variable, SAT_VAR_INT_DEC, out);
}

int sat_get_uint(const sat_variable* variable, uint32_t* out) {
    return get(variable, SAT_VAR_UINT_DEC, out);
}

int sat_get_double(const sat_variable* variable, double* out) {
    return get(variable, SAT_VAR_DOUBLE, out);
}

int sat_get_hex(const sat_variable* variable, uint32_t* out) {
    return get(variable, SAT_VAR_NUM_HEX, out);
}

int sat_get_string(const sat_variable* variable, char* out, size_t out_size) {
    if (variable == nullptr || out == nullptr || out_size == 0)
        return SAT_ERR_PARAM;
    const char* value = static_cast<const char*>(value_of(variable, SAT_VAR_BUF_STRING));
    if (value == nullptr)
        return SAT_ERR_GENERAL;
    // Bounded by the stored size, so a block without a terminator is not read past its end.
    const size_t length = strnlen(value, variable->size);
    // One byte is kept for the terminator: "HELLO" into 4 bytes becomes "HEL" with
    // SAT_ERR_OVERFLOW, and it takes 6 bytes to fit whole.
    const size_t copied = length < out_size ? length : out_size - 1;
    memcpy(out, value, copied);
    out[copied] = 0;
    return copied == length ? SAT_OK : SAT_ERR_OVERFLOW;
}

// Says only that something is stored; a getter for another type still fails.
bool sat_has_value(const sat_variable* variable) {
    return variable != nullptr && variable->data != nullptr && variable->type != SAT_VAR_UNKNOWN;
}

void sat_dump_variable(const sat_variable* variable) {
    if (variable == nullptr) {
        sat_log(SAT_LOG_DEBUG, "Variable: NULL");
        return;
    }
    const char* name = variable->name != nullptr ? variable->name : "unnamed";
    if (variable->data == nullptr) {
        sat_log(SAT_LOG_DEBUG, "Variable '%s': No data", name);
        return;
    }
    const size_t size = variable->size;
    // A numeric type over fewer bytes than it needs was not stored by sat_set_data.
    const size_t needed = variable->type == SAT_VAR_DOUBLE    ? sizeof(double)
                          : variable->type <= SAT_VAR_NUM_HEX ? sizeof(uint32_t)
                                                              : 0;
    // Long strings are cut to 959 characters here, and the byte count that follows them is then
    // cut off too.
    char value[960];
    // -1 matches no case and falls to the default, so a double with only 4 stored bytes is
    // reported as an unknown type instead of being read past its block.
    switch (size < needed ? -1 : variable->type) {
        case SAT_VAR_INT_DEC:
            snprintf(value, sizeof(value), "%d (%zu bytes)", *static_cast<const int32_t*>(variable->data),
                     size);
            break;
        case SAT_VAR_UINT_DEC:
            snprintf(value, sizeof(value), "%u (%zu bytes)", *static_cast<const uint32_t*>(variable->data),
                     size);
            break;
        case SAT_VAR_DOUBLE:
            snprintf(value, sizeof(value), "%lf (%zu bytes)", *static_cast<const double*>(variable->data),
                     size);
            break;
        case SAT_VAR_NUM_HEX: {
            const unsigned long hex = *static_cast<const uint32_t*>(variable->data);
            // Shows the number in both bases: 0x1F appears as "31 (0x1f) (4 bytes)".
            snprintf(value, sizeof(value), "%lu (0x%lx) (%zu bytes)", hex, hex, size);
            break;
        }
        case SAT_VAR_BUF_HEX:
            snprintf(value, sizeof(value), "[HEX data] (%zu bytes)", size);
            break;
        case SAT_VAR_BUF_STRING:
            // The precision limits the output to the stored bytes, so the string needs no
            // terminator.
            snprintf(value, sizeof(value), "'%.*s' (%zu bytes)",
                     static_cast<int>(strnlen(static_cast<const char*>(variable->data), size)),
                     static_cast<const char*>(variable->data), size);
            break;
        default:
            snprintf(value, sizeof(value), "[Unknown type] (%zu bytes)", size);
            break;
    }
    sat_log(SAT_LOG_DEBUG, "Variable '%s' (%s): %s", name, sat_type_name(variable->type), value);
}
