// AT command parser: sends commands through the caller's I/O callbacks, reads the answer byte by
// byte, splits each line into tokens and hands them to the handler of the line's first token.
// Plain style: caller-owned structures, integer results; no threads, ports or log back ends of
// its own (all come in through callbacks).
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Result codes (sat_strerror gives their names).
enum {
    SAT_ERR_NOT_FOUND = -8,
    SAT_ERR_PARAM = -7,
    SAT_ERR_IO = -6,
    SAT_ERR_SYNTAX = -5,
    SAT_ERR_NOMEM = -4,
    SAT_ERR_OVERFLOW = -3,
    SAT_ERR_TIMEOUT = -2,
    SAT_ERR_GENERAL = -1,
    SAT_OK = 0,
    SAT_IN_PROGRESS = 1,
};

// Variable types (sat_type_name gives their names).
enum {
    SAT_VAR_INT_DEC = 0,
    SAT_VAR_UINT_DEC = 1,
    SAT_VAR_DOUBLE = 2,
    SAT_VAR_NUM_HEX = 3,
    SAT_VAR_BUF_HEX = 4,
    SAT_VAR_BUF_STRING = 5,
    SAT_VAR_UNKNOWN = 6,
};

// Log levels of the library.
enum { SAT_LOG_ERROR = 0, SAT_LOG_WARNING = 1, SAT_LOG_INFO = 2, SAT_LOG_DEBUG = 3 };

#define SAT_MAX_TOKENS 127
#define SAT_DEFAULT_BUFFER_SIZE 1024
#define SAT_DEFAULT_TIMEOUT_MS 1000

// I/O callbacks, supplied and owned by the caller. read, write, lock and unlock are required and
// are the only ones the parser calls; the others are the caller's own, for its handlers.
struct sat_io {
    ssize_t (*read)(void* buffer, size_t length, uint32_t timeout_ms);         // < 1: no data or error
    ssize_t (*write)(const void* buffer, size_t length, uint32_t timeout_ms);  // < 1: error
    int (*lock)(void);                                                         // non-zero: failure
    void (*unlock)(void);
    int (*trylock)(void);
    void (*listen_on)(void);
    void (*listen_off)(void);
    bool (*listen_get)(void);
    int (*poll_wait)(int (*fn)(void*), void* arg, uint32_t limit_us);
};

struct sat_variable {
    const char* name;
    uint32_t hash;  // of the name, 0 without one
    int32_t type;   // SAT_VAR_*
    void* data;     // allocated by sat_set_data, owned by the variable
    uint32_t size;  // bytes stored
};

struct sat_parser;
struct sat_command;

typedef int (*sat_command_handler)(sat_parser* parser, sat_command* command, size_t count, char** tokens);
typedef int (*sat_generic_handler)(sat_parser* parser, size_t count, char** tokens);

// One record per response prefix, in a caller-owned array.
struct sat_command {
    uint32_t id;         // the caller's own words; the parser never reads them,
    uint32_t flags;      // sat_deinit clears id
    const char* prefix;  // first token of the lines this record handles, "+CMTI"
    uint32_t hash;       // of the prefix, 0 without one
    sat_command_handler handler;
    sat_variable* variables;
    uint32_t variable_count;
    uint32_t state;
};

struct sat_config {
    uint32_t buffer_size;  // line buffer in bytes; a line holds at most buffer_size - 2 characters
    uint32_t timeout;      // ms, passed to every read and write
};

struct sat_parser {
    const sat_io* io;
    uint32_t buffer_size;
    char* buffer;
    uint32_t timeout;
    sat_command* commands;
    uint32_t command_count;
    sat_generic_handler generic_handler;  // cleared by sat_init_ex; set by the caller afterwards
};

// djb2 over the bytes of text.
uint32_t sat_hash(const char* text);

int sat_init_ex(sat_parser* parser, const sat_io* io, sat_command* commands, uint32_t count,
                const sat_config* config);
int sat_init(sat_parser* parser, const sat_io* io, sat_command* commands, uint32_t count);
void sat_deinit(sat_parser* parser);
void sat_init_command(sat_command* command, sat_variable* variables, uint32_t count,
                      sat_command_handler handler);
void sat_deinit_command(sat_command* command);

ssize_t sat_write(sat_parser* parser, const void* bytes, size_t length);
ssize_t sat_read(sat_parser* parser, void* buffer, size_t length);
// The text followed by CR LF.
ssize_t sat_send(sat_parser* parser, const char* text, size_t length);
ssize_t sat_send_f(sat_parser* parser, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reads and dispatches lines until "OK", "ERROR" or the custom OK text (none: NULL) ends the answer.
int sat_parse(sat_parser* parser, sat_command* command, const char* custom_ok);
// One line: 0 OK, -1 ERROR, 1 dispatched (or empty), -3 too many tokens, -7 missing argument.
int parse_response_line(sat_parser* parser, sat_command* command, const char* line, const char* custom_ok);
// The record whose prefix is text, or none.
sat_command* sat_find_command(sat_parser* parser, const char* text);

// Variables: typed storage of a token.
int sat_set_data(sat_variable* variable, const char* text);
int sat_validate_data(const sat_variable* variable, const char* text);
sat_variable* sat_find_variable(sat_variable* variables, uint32_t count, const char* name);
sat_variable* sat_find_variable_from_command(sat_command* command, const char* name);
int sat_get_int(const sat_variable* variable, int32_t* out);
int sat_get_uint(const sat_variable* variable, uint32_t* out);
int sat_get_double(const sat_variable* variable, double* out);
int sat_get_hex(const sat_variable* variable, uint32_t* out);
// Copies at most out_size - 1 bytes and terminates; -3 when the stored text was cut.
int sat_get_string(const sat_variable* variable, char* out, size_t out_size);
bool sat_has_value(const sat_variable* variable);
void sat_dump_variable(const sat_variable* variable);

const char* sat_strerror(int code);
const char* sat_type_name(int type);

// Logging: each message is formatted into 1024 bytes and handed to the installed callback;
// without one nothing is formatted. The callback is process-wide.
typedef void (*sat_log_handler)(int level, const char* text);
void sat_set_log_handler(sat_log_handler handler);
void sat_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
