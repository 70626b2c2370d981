// The SMS reader's process-wide state, its serial I/O callbacks for the AT parser and its
// response handlers.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "sat.h"

namespace sms {

// A modem command that the reader sends on its own after start-up: reading an announced
// message or deleting one that was read and logged.
struct Action {
    enum Kind { Read, Delete } kind;
    int index;
};

// The parser and what the handlers know between lines. Used only by the thread that parses.
struct sms_session {
    sat_parser* parser = nullptr;
    sat_command command{};  // copy of the record of the last recognised response line
    // One command of the reader's own is out at a time, so that its final result is its own.
    bool in_flight = false;
    Action current{};
    bool answered = false;  // the "+CMGR" line of the read in flight came
    bool logged = false;    // and its message was logged
    std::deque<Action> pending;
};

extern int serial_fd;
extern std::atomic<bool> running;
extern std::atomic<bool> listening;
extern std::mutex serial_mutex;
extern sat_parser parser;
extern sms_session session;

// Opens and configures the port (115200 8N1, raw); the descriptor or -1 with a perror line.
int serial_open(const std::string& path, int speed);
// The port that serial_read opens again, once a second, after it went away.
void serial_set_path(const std::string& path);

extern const sat_io io_table;
extern sat_command command_table[3];
// Points the table at its handlers and the session at the parser.
void setup_commands();
int on_pdu_line(sat_parser* parser, size_t count, char** tokens);
void sat_log_bridge(int level, const char* text);

// After start-up: sends the next command of the reader's own when none is out.
void pump();
// A parse ended with result r: a final result or silence ends the command in flight.
void parse_ended(int r);

}  // namespace sms
