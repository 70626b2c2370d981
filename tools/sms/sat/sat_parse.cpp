// Answer parsing: lines from single-byte reads, their classification, tokens and dispatch.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "sat.h"

namespace {

// The token copies of one line, freed whatever a handler does.
struct Tokens {
    char* items[SAT_MAX_TOKENS];
    // Only the first count entries of items are set, so the destructor must not look beyond them.
    size_t count = 0;
    ~Tokens() {
        for (size_t i = 0; i < count; ++i)
            free(items[i]);
    }
};

// Splits line into tokens: a token ends at ',' or ':' outside double quotes; quotes and
// backslash escapes stay in the token; leading blanks of a token are skipped; a separator that
// is the line's last character stays at the end of the last token.
int tokenise(const char* line, Tokens& tokens) {
    const size_t length = strlen(line);
    // One buffer of the line's size serves all tokens in turn, because no token can be longer than
    // the line.
    char* scratch = static_cast<char*>(malloc(length + 1));
    if (scratch == nullptr)
        return SAT_ERR_NOMEM;
    size_t used = 0;
    bool quoted = false;
    // Copies the collected characters into a block of their own and starts the next token. Nothing
    // collected still makes a token, so "+A,,B" gives "+A", "" and "B" and later fields keep their
    // positions.
    auto push = [&]() {
        if (tokens.count == SAT_MAX_TOKENS)
            return SAT_ERR_OVERFLOW;
        char* token = static_cast<char*>(malloc(used + 1));
        if (token == nullptr)
            return SAT_ERR_NOMEM;
        memcpy(token, scratch, used);
        token[used] = 0;
        tokens.items[tokens.count++] = token;
        used = 0;
        return SAT_OK;
    };
    int result = SAT_OK;
    // For +CMTI: "SM",3 the colon ends "+CMTI", the blank after it is skipped, the comma ends "SM"
    // with its quotes kept, and the 3 is pushed after the loop.
    for (size_t i = 0; i < length && result == SAT_OK; ++i) {
        const char c = line[i];
        // Applies only while the token is empty, so blanks inside a token stay, and so do blanks
        // after an opening quote. The cast is needed because isgraph is undefined for negative
        // char values.
        if (used == 0 && !isgraph(static_cast<unsigned char>(c)))
            continue;
        // The backslash and its next character are taken as a pair, so an escaped quote does not
        // toggle quoted and an escaped separator does not split.
        if (c == '\\') {
            scratch[used++] = c;
            if (i + 1 < length)
                scratch[used++] = line[++i];
        } else if (c == '"') {
            quoted = !quoted;
            scratch[used++] = c;
        } else if ((c == ',' || c == ':') && !quoted && i + 1 < length) {
            result = push();
        } else {
            scratch[used++] = c;
        }
    }
    // Runs for the rest of the line even when it is empty, so success means at least one token and
    // the caller may read items[0].
    if (result == SAT_OK)
        result = push();
    free(scratch);
    return result;
}

}  // namespace

sat_command* sat_find_command(sat_parser* parser, const char* text) {
    if (parser == nullptr || text == nullptr) {
        sat_log(SAT_LOG_ERROR, "sat_find_command: Invalid parameters");
        return nullptr;
    }
    const uint32_t hash = sat_hash(text);
    for (uint32_t i = 0; parser->commands != nullptr && i < parser->command_count; ++i) {
        sat_command* command = &parser->commands[i];
        // The hash picks the candidates; the text decides, so a line that only hashes like a
        // prefix is no answer of that record.
        if (command->prefix != nullptr && command->hash == hash && strcmp(command->prefix, text) == 0) {
            sat_log(SAT_LOG_DEBUG, "sat_find_command: Found command for response '%s'", text);
            return command;
        }
    }
    sat_log(SAT_LOG_DEBUG, "sat_find_command: No command found for response '%s'", text);
    return nullptr;
}

// The final results are compared with the whole line before it is split, so "OK" followed by more
// text is dispatched like other lines. A handler is looked for by prefix first, then in the
// command passed in, then in the generic handler.
int parse_response_line(sat_parser* parser, sat_command* command, const char* line, const char* custom_ok) {
    if (line == nullptr || parser == nullptr) {
        sat_log(SAT_LOG_ERROR, "parse_response_line: Invalid parameters");
        return SAT_ERR_PARAM;
    }
    sat_log(SAT_LOG_DEBUG, "parse_response_line: Parsing line: '%s'", line);
    // Comes in addition to the plain "OK" below, which still ends the answer when a custom text is
    // given.
    if (custom_ok != nullptr && strcmp(line, custom_ok) == 0) {
        sat_log(SAT_LOG_DEBUG, "parse_response_line: Custom OK status received");
        return SAT_OK;
    }
    if (strcmp(line, "OK") == 0) {
        sat_log(SAT_LOG_DEBUG, "parse_response_line: OK received");
        return SAT_OK;
    }
    if (strcmp(line, "ERROR") == 0) {
        sat_log(SAT_LOG_ERROR, "parse_response_line: ERROR received");
        return SAT_ERR_GENERAL;
    }
    // Without this an empty line would be split into one empty token and dispatched.
    if (line[0] == 0)
        return SAT_IN_PROGRESS;

    // Freed on each return from here on, so a handler must copy any token it wants to keep after
    // its call.
    Tokens tokens;
    const int split = tokenise(line, tokens);
    if (split == SAT_ERR_OVERFLOW) {
        sat_log(SAT_LOG_WARNING, "parse_response_line: Too many tokens (max %d)", SAT_MAX_TOKENS + 1);
        return SAT_ERR_OVERFLOW;
    }
    if (split != SAT_OK)
        return split;
    for (size_t i = 0; i < tokens.count; ++i)
        sat_log(SAT_LOG_DEBUG, "parse_response_line: Token[%zu]: '%s'", i, tokens.items[i]);

    if (sat_command* found = sat_find_command(parser, tokens.items[0])) {
        sat_log(SAT_LOG_DEBUG, "parse_response_line: Found handler for command '%s'", tokens.items[0]);
        // A matching record without a handler swallows the line; neither the passed command nor
        // the generic handler sees it.
        if (found->handler != nullptr)
            found->handler(parser, found, tokens.count, tokens.items);
    } else if (command != nullptr && command->handler != nullptr) {
        sat_log(SAT_LOG_DEBUG, "parse_response_line: Using provided command handler");
        command->handler(parser, command, tokens.count, tokens.items);
    } else if (parser->generic_handler != nullptr) {
        sat_log(SAT_LOG_DEBUG, "parse_response_line: Using generic response handler");
        parser->generic_handler(parser, tokens.count, tokens.items);
    } else {
        sat_log(SAT_LOG_WARNING, "parse_response_line: No handler found for response");
    }
    // The results of the handlers are not looked at, so a handler cannot end the answer by what it
    // returns.
    return SAT_IN_PROGRESS;
}

// Collects one line at a time in the parser's shared buffer, so only one thread may be in here for
// a given parser. An endless stream of other lines keeps it running; the timeout applies to each
// read, not to the whole answer.
int sat_parse(sat_parser* parser, sat_command* command, const char* custom_ok) {
    if (parser == nullptr) {
        sat_log(SAT_LOG_ERROR, "sat_parse: NULL object");
        return SAT_ERR_PARAM;
    }
    if (parser->buffer == nullptr) {
        sat_log(SAT_LOG_ERROR, "sat_parse: Buffer not initialized");
        return SAT_ERR_PARAM;
    }
    memset(parser->buffer, 0, parser->buffer_size);
    sat_log(SAT_LOG_DEBUG, "sat_parse: Starting response parsing");
    size_t length = 0;
    for (;;) {
        // Held for a single byte only, so the handlers called below run without the lock and may
        // send commands themselves.
        if (parser->io->lock() != 0) {
            sat_log(SAT_LOG_ERROR, "sat_read: Failed to acquire lock");
            return SAT_ERR_IO;
        }
        char c = 0;
        const ssize_t n = parser->io->read(&c, 1, parser->timeout);
        parser->io->unlock();
        // A partly received line is lost on this return, since the next call clears the buffer and
        // starts at length 0.
        if (n == 0) {
            sat_log(SAT_LOG_DEBUG, "sat_read: No data available");
            sat_log(SAT_LOG_DEBUG, "sat_parse: Read timeout or EOF");
            return SAT_ERR_TIMEOUT;
        }
        if (n < 0)
            return SAT_ERR_IO;
        // Tested before the byte is examined, so the line end needs room too: with 16 bytes, a
        // line of 14 characters passes, while after 15 even the CR counts as overflow.
        if (length >= parser->buffer_size - 1) {
            sat_log(SAT_LOG_ERROR, "sat_parse: Buffer overflow detected");
            return SAT_ERR_OVERFLOW;
        }
        // Dropped wherever it appears, so lines ending in LF alone and in CR LF give the same
        // text.
        if (c == '\r')
            continue;
        if (c != '\n') {
            parser->buffer[length++] = c;
            parser->buffer[length] = 0;
            continue;
        }
        if (length == 0)
            continue;
        sat_log(SAT_LOG_DEBUG, "sat_parse: Complete line: %s", parser->buffer);
        const int r = parse_response_line(parser, command, parser->buffer, custom_ok);
        if (r == SAT_OK) {
            sat_log(SAT_LOG_DEBUG, "sat_parse: Parsing completed successfully");
            return SAT_OK;
        }
        if (r == SAT_ERR_GENERAL) {
            sat_log(SAT_LOG_ERROR, "sat_parse: Parsing completed with error");
            return SAT_ERR_GENERAL;
        }
        // Reached for dispatched lines and also for lines that failed with too many tokens or no
        // memory; such a line is given up and reading goes on.
        length = 0;
        parser->buffer[0] = 0;
    }
}
