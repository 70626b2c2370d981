// Flight-controller simulator. Opens a pty, links its device to --link and plays a flight
// controller on it: HEARTBEAT once a second (every --v1-every-th one as MAVLink 1), ATTITUDE
// and GPS_RAW_INT at --rate Hz. With --crsf-link a second pty carries CRSF telemetry
// (attitude, battery, GPS) at the same rate. What arrives from the unit is counted and
// reported on standard output once a second: MAVLink messages by id, CRSF frames by type.
// --set-unit-settings points the unit's serial-port settings at the ptys.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "PtyPair.h"
#include "fclink/CrsfFrames.h"
#include "fclink/CrsfParser.h"
#include "fclink/MavlinkParser.h"
#include "settings/Parameters.h"

namespace {

// One loop sends whatever has fallen due on the steady clock, then reads back and counts what the
// unit has written. SimPty owns the master end of a pty and the link to its device, Autopilot
// builds the MAVLink messages under one running sequence number, and the crsf_ functions build
// CRSF frames from the same elapsed time. The ptys have to be open and non-blocking before the
// loop starts. A signal only sets stop; the loop then ends and the SimPty destructors remove the
// links.
volatile std::sig_atomic_t stop = 0;

// Pass it by reference: the destructor unlinks and closes, and a copy would do both a second time.
struct SimPty {
    int master = -1;
    std::string link;

    bool open(const std::string& path) {
        std::string name;  // the unit opens it by its name
        master = open_raw_pty(name);
        if (master < 0)
            return false;
        // Without O_NONBLOCK, drain would hang in read once the line is empty, and a unit that
        // does not read would stall write.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        // Set before symlink is tried, so the destructor clears the path even if that fails. If
        // open_raw_pty fails, link stays empty and nothing is unlinked.
        link = path;
        // A link left behind by a killed run would make symlink fail with EEXIST.
        unlink(path.c_str());
        if (symlink(name.c_str(), path.c_str()) != 0) {
            std::perror("symlink");
            return false;
        }
        std::printf("fc-sim: %s -> %s\n", path.c_str(), name.c_str());
        return true;
    }
    void write(const uint8_t* data, size_t n) const {
        // EAGAIN (the pty buffer is full) and EIO drop the data without a message; the traffic is
        // periodic, so newer data follows.
        if (master >= 0 && ::write(master, data, n) < 0 && errno != EAGAIN && errno != EIO)
            std::perror("fc-sim write");
    }
    ~SimPty() {
        if (!link.empty())
            unlink(link.c_str());
        if (master >= 0)
            close(master);
    }
};

class Autopilot {
  public:
    explicit Autopilot(int v1Every) : v1Every_(v1Every) {}

    void heartbeat(const SimPty& pty) {
        mavlink_heartbeat_t hb{};
        hb.type = 2;       // quadrotor
        hb.autopilot = 3;  // ardupilotmega
        hb.base_mode = 81;
        hb.system_status = 4;
        hb.mavlink_version = 3;
        // The MAVLink 1 call below is not given hb, so the payload must already lie in msg_; the
        // else branch encodes from hb itself.
        std::memcpy(msg_.payload, &hb, sizeof hb);
        // With v1Every_ at 5, beats 1 to 4 take the else branch and beat 5 goes out as MAVLink 1.
        // At 0 or below the first test fails, which also keeps the modulo from dividing by zero.
        if (v1Every_ > 0 && ++beats_ % v1Every_ == 0)
            mavlink_finalize_message_v1(&msg_, 1, 1, seq_++, MAVLINK_MSG_ID_HEARTBEAT,
                                        MAVLINK_MSG_ID_HEARTBEAT_MIN_LEN, MAVLINK_MSG_ID_HEARTBEAT_CRC);
        else
            mavlink_msg_heartbeat_encode(1, 1, seq_++, &msg_, &hb);
        send(pty);
    }

    void telemetry(const SimPty& pty, double t) {
        mavlink_attitude_t a{};
        a.time_boot_ms = uint32_t(t * 1000);
        a.roll = float(0.2 * std::sin(t));
        a.pitch = float(0.1 * std::cos(t));
        // Yaw grows by 0.3 rad a second and drops back to 0 at 6.28, about every 20.9 s.
        a.yaw = float(std::fmod(t * 0.3, 6.28));
        mavlink_msg_attitude_encode(1, 1, seq_++, &msg_, &a);
        send(pty);
        mavlink_gps_raw_int_t g{};
        g.time_usec = uint64_t(t * 1e6);
        g.fix_type = 3;
        // Latitude and longitude are in degrees times 1e7, so an amplitude of 1000 is 0.0001
        // degree; one turn takes about 63 s.
        g.lat = int32_t(471234567 + 1000 * std::sin(t / 10));
        g.lon = int32_t(85123456 + 1000 * std::cos(t / 10));
        g.alt = 450000;
        g.eph = g.epv = 120;
        g.vel = 250;
        g.satellites_visible = 11;
        mavlink_msg_gps_raw_int_encode(1, 1, seq_++, &msg_, &g);
        send(pty);
    }

  private:
    void send(const SimPty& pty) {
        uint8_t buf[MAVLINK_MAX_PACKET_LEN];
        pty.write(buf, mavlink_msg_to_send_buffer(buf, &msg_));
    }

    int v1Every_;
    unsigned beats_ = 0;
    // One count for all message types; it wraps from 255 to 0.
    uint8_t seq_ = 0;
    mavlink_message_t msg_{};
};

void crsf_send(const SimPty& pty, uint8_t type, std::initializer_list<uint8_t> payload) {
    // The length byte counts type, payload and CRC, but not the sync byte or itself. A 6-byte
    // attitude payload gives length 8 and 10 bytes on the line, hence size + 4 in the write below.
    uint8_t f[CRSF_MAX_FRAME_SIZE] = {CRSF_SYNC_BYTE, uint8_t(payload.size() + 2), type};
    std::copy(payload.begin(), payload.end(), f + 3);
    crsf_finalize(f);
    pty.write(f, payload.size() + 4);
}

void crsf_telemetry(const SimPty& pty, double t) {
    // Goes through int16_t so that the shifts below see two's complement: -2000 becomes 0xF830 and
    // is sent as F8 30, high byte first.
    auto s16 = [](double v) { return uint16_t(int16_t(std::lround(v))); };
    // CRSF angles are in 0.0001 rad, so pitch and roll swing by the same 0.1 and 0.2 rad as in
    // ATTITUDE; yaw stays at 0.5 rad.
    uint16_t pitch = s16(1000 * std::cos(t)), roll = s16(2000 * std::sin(t)), yaw = s16(5000);
    crsf_send(pty, CRSF_FRAMETYPE_ATTITUDE,
              {uint8_t(pitch >> 8), uint8_t(pitch), uint8_t(roll >> 8), uint8_t(roll), uint8_t(yaw >> 8),
               uint8_t(yaw)});
    // The battery and GPS payloads are constant; only the attitude changes with t.
    crsf_send(pty, CRSF_FRAMETYPE_BATTERY_SENSOR, {0x00, 0xA8, 0x00, 0x0F, 0x00, 0x01, 0x2C, 80});
    crsf_send(pty, CRSF_FRAMETYPE_GPS,
              {0x1C, 0x16, 0x78, 0x07, 0x05, 0x12, 0xD6, 0x80, 0x00, 0x64, 0x23, 0x28, 0x05, 0xDC, 10});
}

// Parses whatever the unit has sent on a line.
template <typename Parser>
void drain(const SimPty& pty, Parser& parser) {
    uint8_t buf[512];
    ssize_t n;
    // Reads until the line is empty or read fails. A line that was not opened has master -1 and is
    // skipped.
    while (pty.master >= 0 && (n = read(pty.master, buf, sizeof buf)) > 0)
        parser.parse(buf, size_t(n));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Flight-controller simulator"};
    std::string link = "/tmp/vornapp-fc", crsfLink;
    double rate = 10;
    int v1Every = 5;
    app.add_option("--link", link, "Path of the link to the MAVLink pty");
    app.add_option("--crsf-link", crsfLink, "Path of the link to a CRSF pty (none when empty)");
    app.add_option("--rate", rate, "Attitude and GPS messages per second")->check(CLI::Range(0.1, 1000.0));
    app.add_option("--v1-every", v1Every, "Every n-th heartbeat as MAVLink 1 (0: none)");
    bool configure = false;
    app.add_flag("--set-unit-settings", configure,
                 "Point the unit's serial-port settings at these ptys (as if the cables were plugged in)");
    CLI11_PARSE(app, argc, argv);
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    SimPty mav, crsf;
    // Without --crsf-link, crsf keeps master -1, and the loop neither sends nor reads CRSF.
    if (!mav.open(link) || (!crsfLink.empty() && !crsf.open(crsfLink)))
        return 1;
    if (configure) {
        Parameters settings;
        settings.init();
        // Stores the link paths, not the pty names, which can differ from run to run. An empty
        // crsfLink is stored too.
        settings.setMavSerialPath(link);
        settings.setCrsfSerialPath(crsfLink);
        if (!settings.save())
            return 1;
    }
    Autopilot ap(v1Every);
    std::map<uint32_t, unsigned> mavIn;
    std::map<unsigned, unsigned> crsfIn;
    MavlinkParser mavParser(0);
    mavParser.setOnReadyCallback([&](const mavlink_message_t& m) { ++mavIn[m.msgid]; });
    CrsfParser crsfParser;
    crsfParser.setOnReadyCallback([&](const crsf_header_s* h) { ++crsfIn[h->type]; });

    using clock = std::chrono::steady_clock;
    auto start = clock::now(), nextBeat = start, nextReport = start + std::chrono::seconds(1);
    // A rate of 10 gives 100 ms; the range check on --rate keeps the divisor above zero.
    auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate));
    auto nextTelemetry = start;
    while (!stop) {
        auto now = clock::now();
        double t = std::chrono::duration<double>(now - start).count();
        if (now >= nextBeat) {
            ap.heartbeat(mav);
            // Advances from the due time, not from now, so delays do not add up: a beat sent at
            // 3.002 s still puts the next at 4 s. After a longer stall the missed beats go out one
            // per pass.
            nextBeat += std::chrono::seconds(1);
        }
        if (now >= nextTelemetry) {
            ap.telemetry(mav, t);
            if (crsf.master >= 0)
                crsf_telemetry(crsf, t);
            nextTelemetry += period;
        }
        drain(mav, mavParser);
        drain(crsf, crsfParser);
        if (now >= nextReport) {
            std::string line;
            for (auto& [id, n] : mavIn)
                line += " mavlink " + std::to_string(id) + ":" + std::to_string(n);
            for (auto& [type, n] : crsfIn)
                line += " crsf-type " + std::to_string(type) + ":" + std::to_string(n);
            if (!line.empty())
                std::printf("fc-sim: received%s\n", line.c_str());
            mavIn.clear();
            crsfIn.clear();
            nextReport += std::chrono::seconds(1);
        }
        // The 5 ms cap bounds how long input, a due report or stop can wait. A time already past
        // returns at once.
        std::this_thread::sleep_until(
            std::min({nextBeat, nextTelemetry, now + std::chrono::milliseconds(5)}));
    }
    return 0;
}
