#include "sat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A modem answer played byte by byte to the parser, and what the parser writes.
struct Line {
    // The members are static because the callbacks in sat_io are plain functions with no context
    // argument to carry an object.
    static std::string input;
    static size_t position;
    // 0 plays a modem that fell silent and ends in SAT_ERR_TIMEOUT; -1 plays a broken port and
    // ends in SAT_ERR_IO.
    static ssize_t at_end;  // what a read gives once the input is used up
    static std::string output;

    static ssize_t read(void* buffer, size_t length, uint32_t) {
        if (position >= input.size())
            return at_end;
        // Gives no more than the parser asked for, so the position always marks the first byte it
        // has not seen.
        const size_t n = std::min(length, input.size() - position);
        memcpy(buffer, input.data() + position, n);
        position += n;
        return static_cast<ssize_t>(n);
    }
    static ssize_t write(const void* buffer, size_t length, uint32_t) {
        output.append(static_cast<const char*>(buffer), length);
        return static_cast<ssize_t>(length);
    }
    static int lock() { return 0; }
    static void unlock() {}
};
std::string Line::input;
size_t Line::position = 0;
ssize_t Line::at_end = 0;
std::string Line::output;

// Only the first four callbacks are set. The tests pass with the other five null, whereas
// ParserSetup shows that a missing lock is refused.
const sat_io io = {Line::read, Line::write, Line::lock, Line::unlock, nullptr,
                   nullptr,    nullptr,     nullptr,    nullptr};

// Every dispatched line: who got it and its tokens.
std::vector<std::string> calls;

// The brackets make empty tokens and kept blanks visible: "+CMGR: 0,,24" becomes "+CMGR [+CMGR]
// [0] [] [24]", with the handler's label first and the line's own prefix as token 0.
std::string describe(const char* who, size_t count, char** tokens) {
    std::string text = who;
    for (size_t i = 0; i < count; ++i)
        text += std::string(" [") + tokens[i] + "]";
    return text;
}

int record_handler(sat_parser*, sat_command* command, size_t count, char** tokens) {
    // A record without a prefix is the one passed to sat_parse by the caller, hence the label
    // "given".
    calls.push_back(describe(command->prefix != nullptr ? command->prefix : "given", count, tokens));
    return 0;
}

int generic_handler(sat_parser*, size_t count, char** tokens) {
    calls.push_back(describe("generic", count, tokens));
    return 0;
}

class Parser : public ::testing::Test {
  protected:
    void SetUp() override {
        // These are globals that outlive the fixture, so lines and output of the previous test
        // would otherwise show up in this one.
        calls.clear();
        Line::input.clear();
        Line::position = 0;
        Line::at_end = 0;
        Line::output.clear();
        // Prefixes must be in place before sat_init, which computes from them the hashes that
        // lines are looked up by.
        commands[0].prefix = "+CMTI";
        commands[0].handler = record_handler;
        commands[1].prefix = "+CMGR";
        commands[1].handler = record_handler;
        ASSERT_EQ(sat_init(&parser, &io, commands, 2), SAT_OK);
        parser.generic_handler = generic_handler;
    }
    void TearDown() override { sat_deinit(&parser); }

    // Rewinds the input but leaves at_end, the output and the recorded calls alone; a test that
    // parses several answers resets those itself.
    int parse(const std::string& answer, const char* custom_ok = nullptr, sat_command* given = nullptr) {
        Line::input = answer;
        Line::position = 0;
        return sat_parse(&parser, given, custom_ok);
    }

    sat_command commands[2]{};
    sat_parser parser{};
};

// Each row is one line without its line end. Result 0 is a final OK, -1 a final ERROR, and 1 means
// that the answer goes on.
TEST_F(Parser, LinesBecomeTokensAndResults) {
    struct Case {
        const char* line;
        int result;
        const char* dispatched;  // nullptr: no handler called
    };
    const std::string longest(1022, 'x');
    // A backslash protects the character after it but stays in the token, so a\,b,c gives [a\,b]
    // and [c]. Blanks are dropped before a token and kept after it, as in [trail  ].
    const Case cases[] = {
        {"+CMTI: \"SM\",3", 1, "+CMTI [+CMTI] [\"SM\"] [3]"},
        {"+CMGR: 0,,24", 1, "+CMGR [+CMGR] [0] [] [24]"},
        {"+CSCA: \"+49,171\",145", 1, "generic [+CSCA] [\"+49,171\"] [145]"},  // comma in quotes
        {"a\\,b,c", 1, "generic [a\\,b] [c]"},                                 // escaped comma
        {"say \\\"hi,there", 1, "generic [say \\\"hi] [there]"},               // escaped quote
        {"a,b,", 1, "generic [a] [b,]"},                                       // trailing separator stays
        {"x:", 1, "generic [x:]"},
        {"end\\", 1, "generic [end\\]"},
        {"  lead,  \ttrail  ", 1, "generic [lead] [trail  ]"},
        {"OK", 0, nullptr},
        {"ERROR", -1, nullptr},
        {"OK ", 1, "generic [OK ]"},  // only whole lines end an answer
        {"ok", 1, "generic [ok]"},
        {"+CMS ERROR: 321", 1, "generic [+CMS ERROR] [321]"},
        {"", 1, nullptr},
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_EQ(parse_response_line(&parser, nullptr, c.line, nullptr), c.result) << c.line;
        // No call is expected for a final result, nor for an empty line, which still leaves the
        // answer open.
        if (c.dispatched == nullptr) {
            EXPECT_TRUE(calls.empty()) << c.line;
        } else {
            // ASSERT stops the test here, since calls[0] would not exist if nothing had been
            // dispatched.
            ASSERT_EQ(calls.size(), 1u) << c.line;
            EXPECT_EQ(calls[0], c.dispatched);
        }
    }
    // The custom text ends an answer successfully, just as OK does.
    EXPECT_EQ(parse_response_line(&parser, nullptr, "SEND OK", "SEND OK"), SAT_OK);
    EXPECT_EQ(parse_response_line(nullptr, nullptr, "OK", nullptr), SAT_ERR_PARAM);
}

TEST_F(Parser, AtMost127Tokens) {
    std::string line = "t";
    // Starts at 1 because the line already holds one token: 126 more make 127, the largest count
    // accepted. The token added further down is the 128th, and then the whole line is refused
    // instead of being passed on shortened.
    for (int i = 1; i < 127; ++i)
        line += ",t";
    EXPECT_EQ(parse_response_line(&parser, nullptr, line.c_str(), nullptr), SAT_IN_PROGRESS);
    ASSERT_EQ(calls.size(), 1u);
    calls.clear();
    line += ",t";
    EXPECT_EQ(parse_response_line(&parser, nullptr, line.c_str(), nullptr), SAT_ERR_OVERFLOW);
    EXPECT_TRUE(calls.empty());
}

// Runs whole answers through sat_parse with "SEND OK" as the custom final line, and counts the
// lines that reached a handler.
TEST_F(Parser, AnswersEndAtOkErrorOrTheirLimits) {
    struct Case {
        std::string answer;
        ssize_t at_end;
        int result;
        size_t lines;  // dispatched
    };
    // In the first row the blank lines are not dispatched and "next" stays unread behind the OK,
    // leaving one line. In the second, the echoed AT and 0011 make two before ERROR ends the
    // answer. "partial" never gets its line end, so it is not dispatched at all.
    const Case cases[] = {
        {"\r\n+CMTI: \"SM\",1\r\n\r\nOK\r\nnext", 0, SAT_OK, 1},
        {"AT\r\r\n0011\r\nERROR\r\n", 0, SAT_ERR_GENERAL, 2},
        {"\r\nOK \r\n", 0, SAT_ERR_TIMEOUT, 1},  // no final result, then silence
        {"partial", -1, SAT_ERR_IO, 0},
        {std::string(1022, 'x') + "\r\nOK\r\n", 0, SAT_OK, 1},          // the longest line
        {std::string(1023, 'x') + "\nOK\r\n", 0, SAT_ERR_OVERFLOW, 0},  // one longer
        {std::string(1022, 'x') + "\r\r\nOK\r\n", 0, SAT_OK, 1},        // CR does not count
        {"\r\nSEND OK\r\n", 0, SAT_OK, 0},
    };
    for (const Case& c : cases) {
        calls.clear();
        Line::at_end = c.at_end;
        EXPECT_EQ(parse(c.answer, "SEND OK"), c.result) << c.answer.substr(0, 40);
        EXPECT_EQ(calls.size(), c.lines) << c.answer.substr(0, 40);
    }
}

TEST_F(Parser, DispatchByPrefixThenGivenThenGeneric) {
    // djb2 collides on each pair: a line goes to the record of its own text, or to none.
    ASSERT_EQ(sat_hash("+CMU("), sat_hash("+CMTI"));
    ASSERT_EQ(sat_hash("+CMFs"), sat_hash("+CMGR"));
    parse_response_line(&parser, nullptr, "+CMU(: \"SM\",5", nullptr);
    parse_response_line(&parser, nullptr, "+CMFs: 0,,26", nullptr);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"generic [+CMU(] [\"SM\"] [5]", "generic [+CMFs] [0] [] [26]"}));
    ASSERT_EQ(sat_hash("stylist"), sat_hash("subgenera"));
    sat_command colliding[2]{};
    colliding[0].prefix = "stylist";
    colliding[0].handler = record_handler;
    colliding[1].prefix = "subgenera";
    colliding[1].handler = record_handler;
    sat_parser p{};
    ASSERT_EQ(sat_init(&p, &io, colliding, 2), SAT_OK);
    calls.clear();
    parse_response_line(&p, nullptr, "subgenera: 1", nullptr);
    parse_response_line(&p, nullptr, "stylist: 2", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"subgenera [subgenera] [1]", "stylist [stylist] [2]"}));
    sat_deinit(&p);

    sat_command given{};
    given.handler = record_handler;
    calls.clear();
    EXPECT_EQ(parse("+CMGR: 1,,3\r\n+COPS: 0\r\nOK\r\n", nullptr, &given), SAT_OK);
    EXPECT_EQ(calls, (std::vector<std::string>{"+CMGR [+CMGR] [1] [] [3]", "given [+COPS] [0]"}));
}

TEST_F(Parser, SendAddsCrLf) {
    // The result counts the line end too: 9 characters and CR LF make 11.
    EXPECT_EQ(sat_send(&parser, "AT+CMGF=0", 9), 11);
    EXPECT_EQ(sat_send_f(&parser, "AT+CMGR=%d", 7), 11);
    EXPECT_EQ(Line::output, "AT+CMGF=0\r\nAT+CMGR=7\r\n");
    Line::output.clear();
    const std::string long_text(600, 'a');
    // The text is cut before the line end is added, so even an overlong command is still
    // terminated: 509 + 2 = 511.
    EXPECT_EQ(sat_send_f(&parser, "%s", long_text.c_str()), 511);  // cut to 509 characters
    EXPECT_EQ(Line::output, std::string(509, 'a') + "\r\n");
}

TEST(ParserSetup, RequiredArgumentsAndCallbacks) {
    sat_command commands[1]{};
    commands[0].prefix = "+CMTI";
    sat_parser parser{};
    // A copy of the working table lacking just the lock, so the refusal can have no other cause.
    sat_io no_lock = io;
    no_lock.lock = nullptr;
    const sat_config tiny{1, 1000};
    EXPECT_EQ(sat_init(&parser, &no_lock, commands, 1), SAT_ERR_PARAM);
    EXPECT_EQ(sat_init(&parser, nullptr, commands, 1), SAT_ERR_PARAM);
    EXPECT_EQ(sat_init_ex(&parser, &io, commands, 1, &tiny), SAT_ERR_PARAM);
    ASSERT_EQ(sat_init(&parser, &io, commands, 1), SAT_OK);
    EXPECT_EQ(commands[0].hash, sat_hash("+CMTI"));
    EXPECT_EQ(sat_hash(""), 5381u);
    EXPECT_EQ(sat_find_command(&parser, "+CMTI"), &commands[0]);
    EXPECT_EQ(sat_find_command(&parser, "+CMGR"), nullptr);
    sat_deinit(&parser);
    // sat_deinit clears the buffer pointer, by which a later sat_parse is refused, and also the
    // records, so a table must be filled again before it is used with another sat_init.
    EXPECT_EQ(parser.buffer, nullptr);
    EXPECT_EQ(commands[0].prefix, nullptr);
    EXPECT_EQ(sat_parse(&parser, nullptr, nullptr), SAT_ERR_PARAM);
}

TEST(Variables, TokensStoredByType) {
    struct Case {
        int type;
        const char* text;
        int result;
        // A double holds 32-bit integers exactly, signed or unsigned, so one column serves all the
        // numeric types.
        double value;  // as read back, for the numeric types
    };
    // The limits are tested on both sides: 4294967295 fits an unsigned 32-bit value and 4294967296
    // does not. The number of twenty nines exceeds even 64 bits, so the conversion itself
    // overflows. Integers must use up the whole token, which rules out "12a" and "3 ", while a
    // double may be followed by a unit, as in "3.5dB".
    const Case cases[] = {
        {SAT_VAR_INT_DEC, "-2147483648", SAT_OK, -2147483648.0},
        {SAT_VAR_INT_DEC, "+17", SAT_OK, 17},
        {SAT_VAR_INT_DEC, "2147483648", SAT_ERR_SYNTAX, 0},  // past 32 bits
        {SAT_VAR_INT_DEC, "99999999999999999999", SAT_ERR_SYNTAX, 0},
        {SAT_VAR_INT_DEC, "12a", SAT_ERR_SYNTAX, 0},
        {SAT_VAR_INT_DEC, "", SAT_ERR_SYNTAX, 0},
        {SAT_VAR_INT_DEC, "3 ", SAT_ERR_SYNTAX, 0},
        {SAT_VAR_UINT_DEC, "4294967295", SAT_OK, 4294967295.0},
        {SAT_VAR_UINT_DEC, "4294967296", SAT_ERR_SYNTAX, 0},
        {SAT_VAR_UINT_DEC, "-1", SAT_ERR_SYNTAX, 0},
        {SAT_VAR_NUM_HEX, "0x1f", SAT_OK, 31},
        {SAT_VAR_NUM_HEX, "FFFFFFFF", SAT_OK, 4294967295.0},
        {SAT_VAR_NUM_HEX, "100000000", SAT_ERR_SYNTAX, 0},
        {SAT_VAR_NUM_HEX, "0x", SAT_ERR_SYNTAX, 0},
        {SAT_VAR_NUM_HEX, "0xg1", SAT_ERR_SYNTAX, 0},
        {SAT_VAR_DOUBLE, "3.5dB", SAT_OK, 3.5},
        {SAT_VAR_BUF_HEX, "00FF", SAT_ERR_GENERAL, 0},
        {9, "1", SAT_ERR_GENERAL, 0},
    };
    for (const Case& c : cases) {
        sat_variable v{};
        v.type = c.type;
        EXPECT_EQ(sat_set_data(&v, c.text), c.result) << c.type << " " << c.text;
        // Validation agrees with storing except for SAT_VAR_BUF_HEX, whose text passes the check
        // although it cannot be stored.
        EXPECT_EQ(sat_validate_data(&v, c.text), c.type == SAT_VAR_BUF_HEX ? SAT_OK : c.result) << c.text;
        EXPECT_EQ(sat_has_value(&v), c.result == SAT_OK) << c.text;
        if (c.result == SAT_OK) {
            // Stays 0 when a getter fails, which the comparison below then reports, as no accepted
            // row has the value 0.
            double got = 0;
            int32_t i;
            uint32_t u;
            if (c.type == SAT_VAR_INT_DEC && sat_get_int(&v, &i) == SAT_OK)
                got = i;
            else if (c.type == SAT_VAR_UINT_DEC && sat_get_uint(&v, &u) == SAT_OK)
                got = u;
            else if (c.type == SAT_VAR_NUM_HEX && sat_get_hex(&v, &u) == SAT_OK)
                got = u;
            else if (c.type == SAT_VAR_DOUBLE)
                sat_get_double(&v, &got);
            EXPECT_EQ(got, c.value) << c.text;
            // The null destination is reported although the type is wrong as well, so the
            // arguments are checked first.
            EXPECT_EQ(sat_get_string(&v, nullptr, 0), SAT_ERR_PARAM);
            char text[8];
            EXPECT_EQ(sat_get_string(&v, text, sizeof(text)), SAT_ERR_GENERAL);  // another type
        }
        // No command owns this variable, so its data must be freed here.
        free(v.data);
    }
}

TEST(Variables, StringGetterKeepsToItsDestination) {
    sat_variable v{};
    v.type = SAT_VAR_BUF_STRING;
    ASSERT_EQ(sat_set_data(&v, "\"SM\",12"), SAT_OK);
    // Seven characters and the terminator; the quotes belong to the value.
    EXPECT_EQ(v.size, 8u);
    char fits[8];
    EXPECT_EQ(sat_get_string(&v, fits, sizeof(fits)), SAT_OK);
    EXPECT_STREQ(fits, "\"SM\",12");
    // Filled with x so that a missing terminator would show. Three characters and the terminator
    // fit, and the cut is reported as an overflow.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(sat_get_string(&v, small, sizeof(small)), SAT_ERR_OVERFLOW);
    EXPECT_STREQ(small, "\"SM");
    int32_t number;
    EXPECT_EQ(sat_get_int(&v, &number), SAT_ERR_GENERAL);
    EXPECT_EQ(sat_get_int(&v, nullptr), SAT_ERR_PARAM);
    free(v.data);
}

TEST(Variables, FoundByNameOverACommand) {
    sat_variable vars[2]{};
    vars[0].name = "mem";
    vars[0].type = SAT_VAR_BUF_STRING;
    vars[1].name = "index";
    vars[1].type = SAT_VAR_UINT_DEC;
    sat_command command{};
    // A command without variables must give null rather than search an array it does not have.
    EXPECT_EQ(sat_find_variable_from_command(&command, "index"), nullptr);
    sat_init_command(&command, vars, 2, nullptr);
    EXPECT_EQ(sat_find_variable_from_command(&command, "index"), &vars[1]);
    EXPECT_EQ(sat_find_variable(vars, 2, "missing"), nullptr);
    ASSERT_EQ(sat_set_data(&vars[1], "5"), SAT_OK);
    // Releases the value stored in the variable as well, so this test needs no free of its own.
    sat_deinit_command(&command);
    EXPECT_EQ(vars[1].data, nullptr);
    EXPECT_EQ(command.variables, nullptr);
}

}  // namespace
