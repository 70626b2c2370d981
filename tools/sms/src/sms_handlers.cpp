// Response handlers of the SMS reader: listed and read messages are decoded and logged; a
// new-message notice leads to reading that message and, once it is logged and the modem
// confirmed the read, to deleting it. No exception leaves a handler or the log bridge.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "sms_pdu.h"
#include "sms_reader.h"
#include "vornapp/Logger.h"

namespace sms {

std::atomic<bool> running{true};
std::atomic<bool> listening{false};
sat_parser parser;
sms_session session;

namespace {

constexpr size_t kMaxPending = 64;

template <typename F>
int guarded(const char* where, F body) {
    try {
        return body();
    } catch (const std::exception& e) {
        sat_log(SAT_LOG_ERROR, "%s: %s", where, e.what());
    } catch (...) {
        sat_log(SAT_LOG_ERROR, "%s: unknown exception", where);
    }
    return -1;
}

void log_tokens(const char* what, size_t count, char** tokens) {
    std::string line = what;
    for (size_t i = 0; i < count; ++i)
        line += "[" + std::to_string(i) + "]|" + (tokens[i] != nullptr ? tokens[i] : "NULL") + "| ";
    sat_log(SAT_LOG_DEBUG, "%s", line.c_str());
}

// The index of a "+CMTI" notice: a whole decimal number.
bool notice_index(const char* token, int* index) {
    sat_variable number{};
    number.type = SAT_VAR_UINT_DEC;
    uint32_t value = 0;
    const bool ok = sat_set_data(&number, token) == SAT_OK && sat_get_uint(&number, &value) == SAT_OK &&
                    value <= 0x7FFFFFFF;
    free(number.data);
    *index = static_cast<int>(value);
    return ok;
}

// The memory that AT+CMGR reads, the modem's default, which the reader never changes, as a
// notice names it.
bool is_read_memory(const char* token) {
    return strcmp(token, "\"SM\"") == 0;
}

void send(const Action& action) {
    if (action.kind == Action::Read)
        sat_send_f(session.parser, "AT+CMGR=%d", action.index);
    else
        sat_send_f(session.parser, "AT+CMGD=%d,%d", action.index, 0);
}

// The command in flight got its final result (ok) or none will come.
void finish(bool ok, const char* why) {
    if (!session.in_flight)
        return;
    session.in_flight = false;
    const Action done = session.current;
    if (done.kind == Action::Read) {
        if (ok && session.logged)
            session.pending.push_front({Action::Delete, done.index});
        else
            sat_log(SAT_LOG_WARNING, "Message %d was not read (%s); it stays on the modem", done.index, why);
    } else if (!ok) {
        sat_log(SAT_LOG_WARNING, "Message %d was not deleted (%s)", done.index, why);
    }
    pump();
}

int on_cmgl(sat_parser*, sat_command* command, size_t count, char** tokens) {
    return guarded("on_cmgl", [&] {
        log_tokens("response cmgl read -> ", count, tokens);
        session.command = *command;
        return 0;
    });
}

int on_cmti(sat_parser*, sat_command* command, size_t count, char** tokens) {
    return guarded("on_cmti", [&] {
        log_tokens("response cmti read -> ", count, tokens);
        session.command = *command;
        int index = 0;
        if (count != 3 || tokens[1][0] == 0 || !notice_index(tokens[2], &index)) {
            sat_log(SAT_LOG_WARNING, "Malformed new-message notice, nothing read");
            return 0;
        }
        // Read there, its index would name another message.
        if (!is_read_memory(tokens[1])) {
            sat_log(SAT_LOG_WARNING, "New message %d is in memory %s, not \"SM\": not read", index,
                    tokens[1]);
            return 0;
        }
        // Read once start-up is over (listening), one command at a time; a modem that announces
        // more than the queue holds keeps the rest, which the next start lists.
        if (session.pending.size() >= kMaxPending) {
            sat_log(SAT_LOG_WARNING, "Too many new-message notices: message %d stays on the modem", index);
            return 0;
        }
        session.pending.push_back({Action::Read, index});
        if (listening)
            pump();
        return 0;
    });
}

int on_cmgr(sat_parser*, sat_command* command, size_t count, char** tokens) {
    return guarded("on_cmgr", [&] {
        log_tokens("response cmgr read -> ", count, tokens);
        session.command = *command;
        // In PDU mode: prefix, status, alpha, length; the message is the one being read.
        if (count == 4 && session.in_flight && session.current.kind == Action::Read)
            session.answered = true;
        return 0;
    });
}

void log_message(const char* pdu) {
    sms_deliver_info info;
    const int r = pdu_decode_deliver(pdu, &info);
    if (r == PDU_MALFORMED)
        sat_log(SAT_LOG_WARNING, "SMS PDU does not fit its own lengths, text not decoded: %s", pdu);
    else if (r == PDU_UNSUPPORTED)
        sat_log(SAT_LOG_WARNING, "SMS data coding scheme 0x%02X is not UCS-2, text not decoded: %s", info.dcs,
                pdu);
    sat_log(SAT_LOG_INFO, "=== SMS RESULT ===");
    sat_log(SAT_LOG_INFO, "  PDU:     %s", pdu);
    sat_log(SAT_LOG_INFO, "  SMSC:    %s", info.smsc);
    sat_log(SAT_LOG_INFO, "  From:    %s", info.sender);
    sat_log(SAT_LOG_INFO, "  Time:    %s", info.time);
    sat_log(SAT_LOG_INFO, "  Message: %s", info.text);
}

// The record of a "+CMGL" or "+CMGR" line, which its message's PDU line follows; a notice has
// no PDU line.
bool precedes_pdu(const sat_command& command) {
    return command.hash != 0 &&
           (command.hash == command_table[0].hash || command.hash == command_table[1].hash);
}

}  // namespace

sat_command command_table[3];

void setup_commands() {
    command_table[0] = sat_command{};
    command_table[0].prefix = "+CMGL";
    command_table[0].handler = on_cmgl;
    command_table[1] = sat_command{};
    command_table[1].prefix = "+CMGR";
    command_table[1].handler = on_cmgr;
    command_table[2] = sat_command{};
    command_table[2].prefix = "+CMTI";
    command_table[2].handler = on_cmti;
    session.parser = &parser;
    session.command = sat_command{};
}

int on_pdu_line(sat_parser* p, size_t count, char** tokens) {
    if (p == nullptr || tokens == nullptr)
        return SAT_ERR_PARAM;
    return guarded("on_pdu_line", [&] {
        log_tokens("response -> ", count, tokens);
        // The final result of a failed command, which does not end a parse.
        if (strncmp(tokens[0], "+CMS ERROR", 10) == 0 || strncmp(tokens[0], "+CME ERROR", 10) == 0) {
            finish(false,
                   (std::string(tokens[0]) + (count > 1 ? std::string(": ") + tokens[1] : "")).c_str());
            return 0;
        }
        if (count != 1)
            return 0;
        if (strchr(tokens[0], '+') != nullptr) {
            sat_log(SAT_LOG_DEBUG, "Not PDU message, seems another response. Ignore...");
            return 0;
        }
        if (!precedes_pdu(session.command))
            return 0;
        const bool read_answer = session.command.hash == command_table[1].hash;
        session.command = sat_command{};
        log_message(tokens[0]);
        if (read_answer && session.in_flight && session.answered)
            session.logged = true;
        return 0;
    });
}

void sat_log_bridge(int level, const char* text) {
    static const vornapp::level levels[] = {4, 3, 2};
    try {
        vornapp::Logger::log(level >= 0 && level <= 2 ? levels[level] : 1, "%s", text);
        vornapp::Logger::flush();
    } catch (...) {
        // A logger that fails has nowhere to report it.
    }
}

void pump() {
    if (session.in_flight || session.pending.empty())
        return;
    session.current = session.pending.front();
    session.pending.pop_front();
    session.in_flight = true;
    session.answered = false;
    session.logged = false;
    send(session.current);
}

void parse_ended(int r) {
    if (r == SAT_OK)
        finish(true, "OK");
    else if (r == SAT_ERR_GENERAL)
        finish(false, "ERROR");
    else if (r != SAT_ERR_OVERFLOW)
        finish(false, "no answer");
}

}  // namespace sms
