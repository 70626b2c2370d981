// Any byte stream as a modem's answer through the AT parser, with a small line buffer (the first
// byte chooses its size), and every token stored as each variable type.
#include <stdlib.h>
#include <string.h>

#include "sat.h"

namespace {

const uint8_t* input;
size_t left;

ssize_t read_input(void* buffer, size_t length, uint32_t) {
    if (left == 0)
        return 0;
    const size_t n = length < left ? length : left;
    memcpy(buffer, input, n);
    input += n;
    left -= n;
    return static_cast<ssize_t>(n);
}
ssize_t write_nothing(const void*, size_t length, uint32_t) {
    return static_cast<ssize_t>(length);
}
int lock() {
    return 0;
}
void unlock() {}

int store_tokens(sat_parser*, size_t count, char** tokens) {
    if (count == 0 || count > SAT_MAX_TOKENS)
        abort();
    for (size_t i = 0; i < count; ++i) {
        for (int type = SAT_VAR_INT_DEC; type <= SAT_VAR_UNKNOWN; ++type) {
            sat_variable v{};
            v.type = type;
            sat_set_data(&v, tokens[i]);
            char text[16];
            sat_get_string(&v, text, sizeof(text));
            free(v.data);
        }
    }
    return 0;
}

// A record gets only the lines that begin with its own prefix.
int record(sat_parser* parser, sat_command* command, size_t count, char** tokens) {
    if (count == 0 || strcmp(command->prefix, tokens[0]) != 0)
        abort();
    return store_tokens(parser, count, tokens);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const sat_io io = {read_input, write_nothing, lock,    unlock, nullptr,
                              nullptr,    nullptr,       nullptr, nullptr};
    sat_command commands[3]{};
    commands[0].prefix = "+CMGL";
    commands[1].prefix = "+CMGR";
    commands[2].prefix = "+CMTI";
    for (auto& c : commands)
        c.handler = record;
    const sat_config config{static_cast<uint32_t>(data[0]) + 2, 0};
    sat_parser parser{};
    if (sat_init_ex(&parser, &io, commands, 3, &config) != SAT_OK)
        abort();
    parser.generic_handler = store_tokens;
    input = data + 1;
    left = size - 1;
    // Parse answer after answer until the input is used up, as the reader thread does.
    while (left > 0)
        sat_parse(&parser, nullptr, "> ");
    sat_deinit(&parser);
    return 0;
}
