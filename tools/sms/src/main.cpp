// vornapp-sms: puts the modem into SMS PDU mode, logs and deletes the stored messages, then logs
// every new message that the modem announces, until it is killed.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <thread>

#include "core/Root.h"
#include "settings/Globals.h"
#include "sms_reader.h"
#include "vornapp/Logger.h"

using vornapp::Logger;

namespace {

// Runs one parser from two threads that take turns. The main thread opens the port, prepares the
// parser, sends the start-up commands and parses their answers itself; then it sets
// sms::listening, and the reader thread, which parses only while that flag is set, takes over.
// Clearing sms::running ends both loops, and leaving run joins the reader.
void setup_logger(bool verbose) {
    const LoggerSettings settings = vornapp::Globals::m_parameters->loggerSettings();
    Logger::init_cleanup("vornapp-sms", "", 1, verbose ? 0 : settings.level, 0x100000, 3);
    sat_set_log_handler(sms::sat_log_bridge);
}

void reader_loop() {
    while (sms::running) {
        if (sms::listening) {
            // Caught inside the loop, so one failure is logged and reading continues; an exception
            // leaving a thread function would terminate the process.
            try {
                sms::pump();
                sms::parse_ended(sat_parse(&sms::parser, nullptr, nullptr));
            } catch (const std::exception& e) {
                Logger::log(4, "SMS reader: %s", e.what());
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
}

// The reader thread, stopped and joined however main ends.
struct ReaderThread {
    std::thread thread{reader_loop};
    ~ReaderThread() {
        // Must precede the join, which would otherwise wait for a loop that does not end.
        sms::running = false;
        thread.join();
    }
};

int run(int argc, char** argv) {
    CLI::App app{"Allowed options"};
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "Enable debug logs");
    CLI11_PARSE(app, argc, argv);

    // Comes before setup_logger, which reads the logger settings from these parameters.
    vornapp::Globals::m_parameters->init();
    setup_logger(verbose);

    const BoardConfig& board = *vornapp::Globals::m_board_config;
    const std::string port = board.modemType == BoardConfig::kNoModem ? "" : board.modemSerialPort;
    if (port.empty()) {
        Logger::log(5, "Modem serial port is empty");
        return 1;
    }
    const std::string path = vornapp::root_path(port);
    sms::serial_fd = sms::serial_open(path, 115200);
    if (sms::serial_fd < 0) {
        Logger::log(5, "Error on setup serial port: '%s'", path.c_str());
        return 1;
    }
    sms::serial_set_path(path);

    sms::setup_commands();
    sat_init(&sms::parser, &sms::io_table, sms::command_table, 3);
    // sat_init clears this handler and sets the default timeout, so both assignments have to
    // follow it.
    sms::parser.generic_handler = sms::on_pdu_line;
    sms::parser.timeout = 1000;
    // The thread starts right here, so the parser must be complete; each return below stops and
    // joins it.
    ReaderThread reader;

    // PDU mode, every stored message listed (and so logged), the read and sent ones deleted.
    const char* startup[] = {"AT", "AT+CMGF=0", "AT+CMGL=4", "AT+CMGD=0,2"};
    for (const char* command : startup) {
        sat_send_f(&sms::parser, "%s", command);
        // Each answer is read to its end before the next command goes out, so an answer cannot be
        // taken for that of another command.
        const int r = sat_parse(&sms::parser, nullptr, nullptr);
        if (r != SAT_OK) {
            Logger::log(5, "Modem did not accept '%s': %s", command, sat_strerror(r));
            Logger::flush();
            return 1;
        }
    }

    sms::listening = true;
    while (sms::running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // An exception from run arrives here after the reader thread, if started, has been joined.
        return run(argc, argv);
    } catch (const std::exception& e) {
        Logger::log(5, "%s", e.what());
        return 1;
    }
}
