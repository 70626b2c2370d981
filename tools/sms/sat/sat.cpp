// Parser set-up and tear-down, locked reads and writes, command sending, logging and names.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "sat.h"

namespace {

// Sets up and tears down a parser with its command records, and moves bytes through the caller's
// I/O callbacks under the caller's lock. Initialisation comes first: it stores the callbacks,
// allocates the line buffer and computes the hashes that the lookups compare. Both send functions
// append CR LF and end in sat_write, which holds the lock for a single write callback. Messages go
// through sat_log to one handler shared by the whole process; it is atomic, so one thread may
// replace it while another logs.
std::atomic<sat_log_handler> log_handler{nullptr};

// Releases the stored values but leaves the array itself, which belongs to the caller. Clearing
// each pointer makes a second pass harmless, since free accepts null.
void free_variables(sat_command* command) {
    for (uint32_t i = 0; command->variables != nullptr && i < command->variable_count; ++i) {
        free(command->variables[i].data);
        command->variables[i].data = nullptr;
        command->variables[i].size = 0;
    }
}

// The data pointers are overwritten, not freed, so a record that still holds stored values must go
// through free_variables first or those blocks are lost.
void prepare_command(sat_command* command) {
    command->hash = command->prefix != nullptr ? sat_hash(command->prefix) : 0;
    for (uint32_t i = 0; command->variables != nullptr && i < command->variable_count; ++i) {
        sat_variable& v = command->variables[i];
        v.hash = v.name != nullptr ? sat_hash(v.name) : 0;
        v.data = nullptr;
        v.size = 0;
    }
    command->state = 0;
    sat_log(SAT_LOG_DEBUG, "sat_init_command: Command initialized with %zu variables",
            static_cast<size_t>(command->variables != nullptr ? command->variable_count : 0));
}

}  // namespace

// Each step multiplies by 33 and adds the byte, wrapping modulo 2^32: "OK" goes 5381, 177652,
// 5862591. Bytes are read as unsigned, so the result does not depend on the signedness of char.
// The text must not be null.
uint32_t sat_hash(const char* text) {
    uint32_t hash = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        hash = hash * 33 + *p;
    return hash;
}

void sat_set_log_handler(sat_log_handler handler) {
    // Stored before the message below, so the new handler is the one that receives it; a null
    // handler turns logging off, that message included.
    log_handler.store(handler);
    sat_log(SAT_LOG_INFO, "sat_set_log_handler: Custom log handler set");
}

void sat_log(int level, const char* format, ...) {
    // Loaded once, so a handler swapped or cleared by another thread cannot change between the
    // null check and the call.
    const sat_log_handler handler = log_handler.load();
    if (handler == nullptr)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    handler(level, text);
}

// The parser keeps the io and commands pointers, so both must outlive it, while the config values
// are copied. No field is written until both checks have passed. A buffer from an earlier
// initialisation is not freed here; sat_deinit has to run in between.
int sat_init_ex(sat_parser* parser, const sat_io* io, sat_command* commands, uint32_t count,
                const sat_config* config) {
    // A buffer of fewer than two bytes holds no line at all.
    if (parser == nullptr || io == nullptr || commands == nullptr || config == nullptr ||
        config->buffer_size < 2) {
        sat_log(SAT_LOG_ERROR, "sat_init_ex: Invalid parameters");
        return SAT_ERR_PARAM;
    }
    if (io->read == nullptr || io->write == nullptr || io->lock == nullptr || io->unlock == nullptr) {
        sat_log(SAT_LOG_ERROR, "sat_init_ex: Missing required I/O callbacks");
        return SAT_ERR_PARAM;
    }
    parser->io = io;
    parser->buffer_size = config->buffer_size;
    parser->timeout = config->timeout;
    parser->commands = commands;
    parser->command_count = count;
    parser->generic_handler = nullptr;
    // When this fails, the fields set above stay set, but the null buffer makes sat_parse refuse
    // the parser.
    parser->buffer = static_cast<char*>(calloc(config->buffer_size, 1));
    if (parser->buffer == nullptr) {
        sat_log(SAT_LOG_ERROR, "sat_init_ex: Failed to allocate buffer of size %zu",
                static_cast<size_t>(config->buffer_size));
        return SAT_ERR_NOMEM;
    }
    for (uint32_t i = 0; i < count; ++i)
        prepare_command(&commands[i]);
    sat_log(SAT_LOG_INFO, "sat_init_ex: Parser initialized with buffer size %zu, %zu commands",
            static_cast<size_t>(parser->buffer_size), static_cast<size_t>(count));
    return SAT_OK;
}

int sat_init(sat_parser* parser, const sat_io* io, sat_command* commands, uint32_t count) {
    // A local is enough, because sat_init_ex copies both values and keeps no pointer to it.
    const sat_config config{SAT_DEFAULT_BUFFER_SIZE, SAT_DEFAULT_TIMEOUT_MS};
    return sat_init_ex(parser, io, commands, count, &config);
}

// The prefix is not a parameter, yet prepare_command hashes it, so the caller sets it before this
// call. Changing the prefix later leaves a stale hash until the record is prepared again.
void sat_init_command(sat_command* command, sat_variable* variables, uint32_t count,
                      sat_command_handler handler) {
    if (command == nullptr) {
        sat_log(SAT_LOG_ERROR, "sat_init_command: NULL command");
        return;
    }
    command->variables = variables;
    command->variable_count = count;
    command->handler = handler;
    prepare_command(command);
}

void sat_deinit_command(sat_command* command) {
    if (command == nullptr) {
        sat_log(SAT_LOG_WARNING, "sat_deinit_command: NULL command");
        return;
    }
    sat_log(SAT_LOG_DEBUG, "sat_deinit_command: Deinitializing command");
    // Must come before the variables pointer and count are cleared, since they are what leads to
    // the stored blocks.
    free_variables(command);
    command->id = 0;
    command->prefix = nullptr;
    command->hash = 0;
    command->handler = nullptr;
    command->variables = nullptr;
    command->variable_count = 0;
}

// Resets the caller's records as well, so they need prefix, handler and variables again before
// another sat_init. No lock is taken, so no other thread may be using the parser at this point.
void sat_deinit(sat_parser* parser) {
    if (parser == nullptr) {
        sat_log(SAT_LOG_WARNING, "sat_deinit: NULL object");
        return;
    }
    sat_log(SAT_LOG_INFO, "sat_deinit: Deinitializing parser");
    for (uint32_t i = 0; parser->commands != nullptr && i < parser->command_count; ++i)
        sat_deinit_command(&parser->commands[i]);
    free(parser->buffer);
    parser->buffer = nullptr;
    sat_log(SAT_LOG_INFO, "sat_deinit: Parser deinitialized");
}

// Passes the callback's result on unchanged: a short write is not repeated, and the caller sees
// the smaller count.
ssize_t sat_write(sat_parser* parser, const void* bytes, size_t length) {
    if (parser == nullptr || parser->io == nullptr || bytes == nullptr)
        return SAT_ERR_PARAM;
    if (parser->io->lock() != 0) {
        sat_log(SAT_LOG_ERROR, "sat_write: Failed to acquire lock");
        return SAT_ERR_IO;
    }
    const ssize_t n = parser->io->write(bytes, length, parser->timeout);
    // Logged before the unlock, so the log handler runs while the caller's lock is held.
    if (n < 1)
        sat_log(SAT_LOG_ERROR, "sat_write: Write error, returned %zd", n);
    else
        sat_log(SAT_LOG_DEBUG, "sat_write: Wrote %zd bytes", n);
    parser->io->unlock();
    return n;
}

// Zero means that no data came and is logged as such; a negative result of the callback is handed
// on without a message.
ssize_t sat_read(sat_parser* parser, void* buffer, size_t length) {
    if (parser == nullptr || parser->io == nullptr || buffer == nullptr)
        return SAT_ERR_PARAM;
    if (parser->io->lock() != 0) {
        sat_log(SAT_LOG_ERROR, "sat_read: Failed to acquire lock");
        return SAT_ERR_IO;
    }
    const ssize_t n = parser->io->read(buffer, length, parser->timeout);
    if (n == 0)
        sat_log(SAT_LOG_DEBUG, "sat_read: No data available");
    parser->io->unlock();
    return n;
}

ssize_t sat_send(sat_parser* parser, const char* text, size_t length) {
    if (parser == nullptr || text == nullptr)
        return SAT_ERR_PARAM;
    // Three extra bytes hold CR, LF and a terminator: "AT" with length 2 takes 5 bytes, of which 4
    // are sent.
    char* line = static_cast<char*>(malloc(length + 3));
    if (line == nullptr)
        return SAT_ERR_NOMEM;
    memcpy(line, text, length);
    // A temporary end for the log line, as the caller's text need not be terminated; the CR LF
    // copied below overwrites it.
    line[length] = 0;
    sat_log(SAT_LOG_INFO, "sat_send: Sending command: %s", line);
    memcpy(line + length, "\r\n", 3);
    const ssize_t n = sat_write(parser, line, length + 2);
    free(line);
    return n;
}

ssize_t sat_send_f(sat_parser* parser, const char* format, ...) {
    if (parser == nullptr || format == nullptr)
        return SAT_ERR_PARAM;
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof(line) - 2, format, args);  // at most 509 characters
    va_end(args);
    if (n < 0)
        return SAT_ERR_PARAM;
    // Measured again because n is the length the full text would have had: for 600 characters n is
    // 600, but line holds 509. With CR, LF and the terminator that fills the 512 bytes exactly.
    const size_t length = strlen(line);
    sat_log(SAT_LOG_DEBUG, "sat_send_f: Sending command: %s", line);
    memcpy(line + length, "\r\n", 3);
    return sat_write(parser, line, length + 2);
}

// The texts are literals and must not be freed. Byte counts from sat_write do not belong here: 1
// would read "Operation in progress" and 4 "Unknown error".
const char* sat_strerror(int code) {
    switch (code) {
        case SAT_ERR_NOT_FOUND:
            return "Not found";
        case SAT_ERR_PARAM:
            return "Invalid parameter";
        case SAT_ERR_IO:
            return "I/O error";
        case SAT_ERR_SYNTAX:
            return "Syntax error";
        case SAT_ERR_NOMEM:
            return "Memory allocation error";
        case SAT_ERR_OVERFLOW:
            return "Buffer overflow";
        case SAT_ERR_TIMEOUT:
            return "Timeout error";
        case SAT_ERR_GENERAL:
            return "General error";
        case SAT_OK:
            return "Success";
        case SAT_IN_PROGRESS:
            return "Operation in progress";
        default:
            return "Unknown error";
    }
}

const char* sat_type_name(int type) {
    // Indexed by the SAT_VAR_* values, so the order must follow that enum: 6 gives "unknown",
    // while 7 and -1 give "invalid".
    static const char* const names[] = {"int_dec", "uint_dec",   "double", "num_hex",
                                        "buf_hex", "buf_string", "unknown"};
    return type >= 0 && type <= SAT_VAR_UNKNOWN ? names[type] : "invalid";
}
