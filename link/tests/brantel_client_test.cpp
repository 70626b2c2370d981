// The client's senders and MavlinkHandler against a UDP link server and a pty flight
// controller: answers, forwarding, truncation, sequence numbers, the power-SIM switch.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "BrantelClient.h"
#include "Emulator.h"
#include "PtyPair.h"
#include "fclink/MavlinkParser.h"
#include "modem/ModemCtlFile.h"
#include "settings/Globals.h"

using vornapp::Globals;

class BrantelClientTest : public ::testing::Test {
  protected:
    std::unique_ptr<BrantelClient> client;
    PtyPair fc;
    int server = -1;
    uint16_t serverPort = 0;

    void SetUp() override {
        Globals::m_threads_started = 1;
        server = ::socket(AF_INET, SOCK_DGRAM, 0);
        int big = 1 << 20;  // room for every datagram of a test
        ::setsockopt(server, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
        serverPort = ntohs(a.sin_port);
        client = std::make_unique<BrantelClient>();
        auto remote = std::make_shared<ClientUdp>("127.0.0.1", serverPort);
        ASSERT_EQ(remote->open(2, 0), 0);
        client->sockets["mavlink_remote"] = remote;
        client->mavlinkUart = std::make_shared<MavlinkUart>(fc.slave, 115200);
    }
    void TearDown() override {
        Globals::m_threads_started = 0;
        client.reset();
        ::close(server);
    }

    static std::vector<mavlink_message_t> parse(const std::vector<uint8_t>& bytes) {
        std::vector<mavlink_message_t> out;
        MavlinkParser p(9);
        p.setOnReadyCallback([&](const mavlink_message_t& m) { out.push_back(m); });
        p.parse(bytes.data(), bytes.size());
        return out;
    }
    // Every checked message the link server receives within ms.
    std::vector<mavlink_message_t> atServer(int ms = 200) {
        std::vector<uint8_t> all;
        uint8_t buf[512];
        pollfd p{server, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            ssize_t n = ::recv(server, buf, sizeof buf, 0);
            all.insert(all.end(), buf, buf + std::max<ssize_t>(n, 0));
            ms = 20;
        }
        return parse(all);
    }
    std::vector<uint8_t> atFc(int ms = 100) { return fc.read(ms); }

    // The address a client socket receives on, learnt from one datagram it sends the server.
    sockaddr_in addressOf(Socket& sock) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        uint8_t b;
        sock.send("x", 1);
        ::recvfrom(server, &b, 1, 0, reinterpret_cast<sockaddr*>(&from), &len);
        return from;
    }
    void sendTo(const std::vector<uint8_t>& data, const sockaddr_in& to) {
        ::sendto(server, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    void listenServer() { client->threadUDPListenerServer(); }
    void listenRc() { client->rc_override_task(); }
    // The silence of the link server at time t, as the server's receiver counts it.
    int32_t missesAfterSilence(std::chrono::steady_clock::time_point t) {
        client->countServerSilence(t);
        return client->serverMisses;
    }
    void serverHeard(std::chrono::steady_clock::time_point t) { client->serverHeard(t); }

    template <typename Encode, typename Record>
    static mavlink_message_t make(Encode encode, const Record& r) {
        mavlink_message_t m;
        encode(250, 1, 0, &m, &r);
        return m;
    }
    static std::vector<uint8_t> bytes(const mavlink_message_t& m) {
        std::vector<uint8_t> b(MAVLINK_MAX_PACKET_LEN);
        b.resize(mavlink_msg_to_send_buffer(b.data(), &m));
        return b;
    }
};

TEST_F(BrantelClientTest, StatusTextFitsFiftyCharactersAndNoMore) {
    EXPECT_GT(client->SendStatusText(std::string(35, 'x')), 0);  // 15 + 35 = 50
    EXPECT_EQ(client->SendStatusText(std::string(36, 'x')), -1);
    EXPECT_GT(client->SendStatusText("ok"), 0);
    auto got = atServer();
    ASSERT_EQ(got.size(), 2u);
    mavlink_statustext_t st;
    mavlink_msg_statustext_decode(&got[0], &st);
    EXPECT_EQ(std::string(st.text, 50), "BRAN-TEL VORN: " + std::string(35, 'x'));
    EXPECT_EQ(got[0].len, 51);
    mavlink_msg_statustext_decode(&got[1], &st);
    EXPECT_STREQ(st.text, "BRAN-TEL VORN: ok");
    EXPECT_EQ(st.severity, 6);
}

TEST_F(BrantelClientTest, SequenceIsSharedAndWrapsAfter256) {
    for (int i = 0; i < 128; ++i)
        client->SendHeartbeat();
    for (int i = 0; i < 129; ++i)
        client->SendBrantelHeartbeat();
    auto got = atServer();
    ASSERT_EQ(got.size(), 257u);
    EXPECT_EQ(got[0].seq, 0);
    EXPECT_EQ(got[128].seq, 128);
    EXPECT_EQ(got[255].seq, 255);
    EXPECT_EQ(got[256].seq, 0);
    EXPECT_EQ(got[0].sysid, 1);
    EXPECT_EQ(got[0].compid, 191);
    EXPECT_EQ(got[0].magic, MAVLINK_STX);
}

TEST_F(BrantelClientTest, BindRequestCarriesTheLastServerHeartbeat) {
    client->SendBindRequest();
    auto got = atServer();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msgid, MAVLINK_MSG_ID_BRANTEL_VORN_BIND);
    EXPECT_EQ(got[0].len, 1);  // time 0, truncated to one byte

    mavlink_brantel_heartbeat_t hb{};
    hb.time = 0x04030201;  // leaves with 4 payload bytes
    auto msg = make(mavlink_msg_brantel_heartbeat_encode, hb);
    ASSERT_EQ(msg.len, 4);
    client->MavlinkHandler(msg);
    client->SendBindRequest();
    got = atServer();
    ASSERT_EQ(got.size(), 1u);
    mavlink_brantel_vorn_bind_t bind;
    mavlink_msg_brantel_vorn_bind_decode(&got[0], &bind);
    EXPECT_EQ(bind.time, 0x04030201u);
    EXPECT_TRUE(atFc(50).empty());
}

TEST_F(BrantelClientTest, OwnParametersAnsweredOthersForwardedUnchanged) {
    struct Case {
        uint8_t component;
        int16_t index;
        const char* name;  // nullptr: forwarded to the flight controller
    } cases[] = {
        {191, 1, "VORN_DOMAIN"}, {191, 5, "VORN_CAM_TYPE"}, {191, -1, "VORN_CAM_TYPE"}, {1, 1, nullptr}};
    for (const auto& c : cases) {
        mavlink_param_request_read_t req{};
        req.target_system = 1;
        req.target_component = c.component;
        req.param_index = c.index;
        std::strcpy(req.param_id, "VORN_DOMAIN");
        auto msg = make(mavlink_msg_param_request_read_encode, req);
        client->MavlinkHandler(msg);
        auto server = atServer(c.name ? 200 : 50);
        auto toFc = atFc(c.name ? 50 : 200);
        if (c.name) {
            ASSERT_EQ(server.size(), 1u);
            mavlink_param_value_t pv;
            mavlink_msg_param_value_decode(&server[0], &pv);
            EXPECT_EQ(std::string(pv.param_id, strnlen(pv.param_id, 16)), c.name);
            EXPECT_EQ(pv.param_index, uint16_t(c.index));
            EXPECT_EQ(pv.param_type, 1);
            EXPECT_TRUE(toFc.empty());
        } else {
            EXPECT_TRUE(server.empty());
            EXPECT_EQ(toFc, bytes(msg));
        }
    }
    mavlink_param_set_t set{};
    set.target_component = 191;
    auto msg = make(mavlink_msg_param_set_encode, set);
    client->MavlinkHandler(msg);
    EXPECT_EQ(atFc(), bytes(msg));
}

TEST_F(BrantelClientTest, LoginAnswers) {
    mavlink_brantel_vorn_auth_response_t r{2};
    client->state = AUTH;
    client->MavlinkHandler(make(mavlink_msg_brantel_vorn_auth_response_encode, r));
    auto got = atServer();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msgid, MAVLINK_MSG_ID_BRANTEL_VORN_AUTH);
    EXPECT_EQ(client->getState(), AUTH);

    r.resp_type = 0;
    auto empty = make(mavlink_msg_brantel_vorn_auth_response_encode, r);
    empty.len = 0;  // truncated to nothing: reads as 0
    client->MavlinkHandler(empty);
    EXPECT_EQ(client->getState(), CONNECTED);
    EXPECT_TRUE(atServer(50).empty());
}

TEST_F(BrantelClientTest, NothingHappensOnceTheRunFlagIsClear) {
    Globals::m_threads_started = 0;
    mavlink_param_request_list_t list{1, 191};
    client->MavlinkHandler(make(mavlink_msg_param_request_list_encode, list));
    mavlink_param_set_t set{};
    client->MavlinkHandler(make(mavlink_msg_param_set_encode, set));
    EXPECT_TRUE(atServer(100).empty());
    EXPECT_TRUE(atFc(50).empty());
}

TEST_F(BrantelClientTest, RcOverrideGoesToMavlinkAndCrsf) {
    SKIP_UNDER_EMULATOR(kEmulatorLacksTermios2);
    PtyPair crsfPty;
    client->crsfUart = std::make_shared<CRSFUart>(crsfPty.slave, 420000, CRSF_ADDRESS_CRSF_RECEIVER);
    mavlink_rc_channels_override_t rc{};
    rc.chan1_raw = 1000;
    rc.chan2_raw = 2000;
    auto msg = make(mavlink_msg_rc_channels_override_encode, rc);
    client->MavlinkHandler(msg);
    EXPECT_EQ(atFc(), bytes(msg));
    client->crsfUart->sendPass(std::chrono::steady_clock::now());
    auto line = crsfPty.read(100);
    ASSERT_EQ(line.size(), sizeof(crsf_channels_t_frame_s));
    uint16_t v[CRSF_NUM_CHANNELS];
    crsf_unpack_channels(line.data() + 3, v);
    EXPECT_EQ(line[0], CRSF_ADDRESS_CRSF_RECEIVER);  // the default mode, RX
    EXPECT_EQ(v[0], crsf_us_to_ticks(1000));
    EXPECT_EQ(v[1], crsf_us_to_ticks(2000));
}

// After a receive time-out the next datagram is handled when it comes. The sockets here time
// out every 20 ms, and each of 20 rounds lets a few time-outs pass before one datagram goes to
// the link server's receiver and one to the RC receiver: a 1 s pause after each time-out would
// make the rounds last some 20 s, more than the bound.
TEST_F(BrantelClientTest, ReceiversTakeTheNextDatagramWhenItComes) {
    auto remote = client->sockets["mavlink_remote"];
    auto rc = std::make_shared<ClientUdp>("127.0.0.1", serverPort);
    ASSERT_EQ(rc->open(2, 0), 0);
    client->sockets["rc_override_proxy"] = rc;
    const sockaddr_in toServerReceiver = addressOf(*remote), toRcReceiver = addressOf(*rc);
    ASSERT_EQ(remote->setRecvTimeout(20), 0);
    ASSERT_EQ(rc->setRecvTimeout(20), 0);
    std::thread listeners[] = {std::thread([this] { listenServer(); }), std::thread([this] { listenRc(); })};

    mavlink_param_set_t set{};
    const auto paramSet = bytes(make(mavlink_msg_param_set_encode, set));
    const std::vector<uint8_t> record(20, 0x05);
    int paramSets = 0, overrides = 0;  // at the flight controller
    MavlinkParser fcParser(9);
    fcParser.setOnReadyCallback([&](const mavlink_message_t& m) {
        paramSets += m.msgid == MAVLINK_MSG_ID_PARAM_SET;
        overrides += m.msgid == MAVLINK_MSG_ID_RC_CHANNELS_OVERRIDE;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int round = 1; round <= 20 && std::chrono::steady_clock::now() < end; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(70));
        sendTo(paramSet, toServerReceiver);
        sendTo(record, toRcReceiver);
        while ((paramSets < round || overrides < round) && std::chrono::steady_clock::now() < end) {
            auto b = atFc(50);
            fcParser.parse(b.data(), b.size());
        }
    }
    Globals::m_threads_started = 0;
    for (auto& t : listeners)
        t.join();
    EXPECT_EQ(paramSets, 20);
    EXPECT_EQ(overrides, 20);
}

// A silent link server is taken as lost after five misses, one per 2 s without a datagram,
// however often its receiver's receives fail.
TEST_F(BrantelClientTest, ServerMissesCountTwoSecondsOfSilenceEach) {
    using std::chrono::milliseconds;
    const auto t = std::chrono::steady_clock::now();
    serverHeard(t);
    EXPECT_EQ(missesAfterSilence(t + milliseconds(1001)), 0);
    EXPECT_EQ(missesAfterSilence(t + milliseconds(2002)), 1);
    for (int i = 1; i <= 100; ++i)  // receives that fail at once count no faster
        EXPECT_EQ(missesAfterSilence(t + milliseconds(2002 + i)), 1);
    for (int s = 3; s <= 9; ++s)  // one failed receive per 1 s time-out
        missesAfterSilence(t + milliseconds(1001 * s));
    EXPECT_EQ(missesAfterSilence(t + milliseconds(9009)), 4);
    EXPECT_EQ(missesAfterSilence(t + milliseconds(10010)), 5);
    serverHeard(t + milliseconds(10500));
    EXPECT_EQ(client->serverMisses.load(), 0);
    EXPECT_EQ(missesAfterSilence(t + milliseconds(11501)), 0);
}

TEST_F(BrantelClientTest, PowerSimSwitchFollowsTheConfiguredChannel) {
    struct Case {
        uint8_t channel;
        uint16_t value;
        uint8_t before, after;
    } cases[] = {{0, 2000, 0, 0},  {19, 2000, 1, 1}, {18, 1500, 0, 1},
                 {18, 1499, 1, 0}, {1, 1500, 0, 1},  {9, 1600, 0, 1}};
    for (const auto& c : cases) {
        ExternalModuleSettings s = Globals::m_parameters->externalModuleSettings();
        s.powerSimChannel = c.channel;
        s.powerSimThreshold = 1500;
        Globals::m_parameters->setExternalModuleSettings(s);
        BrantelClient fresh;  // reads the settings at its first call
        fresh.powerSimFlag = c.before;
        mavlink_rc_channels_override_t rc{};
        rc.chan1_raw = rc.chan9_raw = rc.chan18_raw = c.value;
        fresh.powerSimSwitch(rc);
        EXPECT_EQ(fresh.powerSimFlag, c.after) << int(c.channel) << " " << c.value;
    }
}

// A stop (the shutdown sequence on SIGTERM) that comes while Start is still in its first second
// wins: Start returns without setting the run flag, and so without starting any thread.
TEST(BrantelClientStart, StopBeforeTheRunFlagWins) {
    Globals::m_threads_started = 0;
    BrantelClient client;
    client.Stop();
    auto start = std::async(std::launch::async, [&] { client.Start(); });
    bool returned = start.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "Start went on after the stop";
    EXPECT_EQ(int(Globals::m_threads_started), 0);
    if (!returned) {
        // It waits for the modem record: give it one with the flag cleared, so that it ends.
        Globals::m_threads_started = 0;
        vornapp::ModemCtlData modem{};
        modem.imei = 1;
        vornapp::ModemCtlFile::write(modem);
        start.wait();
    }
}
