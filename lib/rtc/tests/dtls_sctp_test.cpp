// DTLS-SRTP and SCTP transports back to back in memory: one side the DTLS client, the other the server.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "certificate.hpp"
#include "datachannel_core.hpp"
#include "dtls_srtp_transport.hpp"
#include "ice_transport.hpp"
#include "rtc/rtc.hpp"
#include "rtcp.hpp"
#include "sctp_transport.hpp"
#include "track_core.hpp"

#include <usrsctp.h>

#include <cstring>

using namespace std::chrono_literals;
using rtc::binary;
using rtc::impl::DtlsSrtpTransport;
using rtc::impl::SctpTransport;

namespace {

// Packets in flight; delivered by pump() on the test thread, never inside the sender's call.
struct Wire {
    // Guards the queue, so that a transport may send from a thread of its own while the test
    // thread delivers.
    std::mutex mutex;
    std::deque<std::pair<int, binary>> packets;  // (destination side, datagram)
    // Copies the bytes, because the datagram is delivered after the sender's call has returned.
    void push(int to, const std::byte* d, size_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        packets.emplace_back(to, binary(d, d + n));
    }
    // The packet is moved out and the lock released before the caller delivers it. The receiver
    // may answer from within incoming(), and that push takes the same mutex.
    bool pop(std::pair<int, binary>& out) {
        std::lock_guard<std::mutex> lock(mutex);
        if (packets.empty())
            return false;
        out = std::move(packets.front());
        packets.pop_front();
        return true;
    }
};

// Two complete endpoints joined by one wire. The index means the same side in each array, and what
// side i sends is addressed to 1 - i. The callbacks keep a pointer to this object, so it has to
// stay where it was built.
struct Pair {
    Wire wire;
    std::shared_ptr<DtlsSrtpTransport> side[2];  // 0: server, 1: client
    std::shared_ptr<SctpTransport> sctp[2];
    // -1 while the handshake runs, then 1 for success or 0 for failure.
    std::atomic<int> done[2] = {{-1}, {-1}};
    // Guards rtcp and batches, which the callbacks fill.
    std::mutex mutex;
    std::vector<binary> rtcp[2];
    std::vector<std::vector<binary>> batches[2];  // media datagrams, as each batch left
    // Zero means no loss. The count covers both directions and runs only while dropping is on:
    // with 4, the 4th, 8th and 12th datagrams are lost.
    int dropEvery = 0, delivered = 0;
    // Sends that raise instead of sending, as a broken link might: DTLS datagrams, SCTP packets.
    std::atomic<int> failingDtlsSends{0}, failingSctpSends{0};

    // The fingerprint replaces the one the client expects of the server; empty keeps the right
    // one. The number of failing sends is a parameter because the handshake starts inside this
    // constructor, too early for a test to set the field.
    explicit Pair(std::string fingerprintSeenByClient = "", int failingSends = 0)
        : failingDtlsSends(failingSends) {
        std::string fp = "sha-256 " + rtc::impl::Certificate::selfSigned()->fingerprint();
        for (int i = 0; i < 2; ++i) {
            DtlsSrtpTransport::Callbacks cb;
            cb.sendRaw = [this, i](const std::byte* d, size_t n) {
                // The first comparison keeps the counter from going below zero on later sends, so
                // a test can check for exactly 0 to see that each planned failure happened.
                if (failingDtlsSends > 0 && failingDtlsSends-- > 0)
                    throw std::runtime_error("link down");
                wire.push(1 - i, d, n);
                return true;
            };
            // The datagrams enter the wire one by one, as on a network, while the group is also
            // recorded whole so that a test can see where a batch began and ended.
            cb.sendRawBatch = [this, i](const rtc::impl::Datagram* d, size_t n) {
                std::vector<binary> batch;
                for (size_t k = 0; k < n; ++k) {
                    wire.push(1 - i, d[k].data, d[k].size);
                    batch.emplace_back(d[k].data, d[k].data + d[k].size);
                }
                std::lock_guard<std::mutex> lock(mutex);
                batches[i].push_back(std::move(batch));
                return n;
            };
            cb.handshakeDone = [this, i](bool ok) { done[i] = ok ? 1 : 0; };
            cb.rtcp = [this, i](const std::byte* d, size_t n) {
                std::lock_guard<std::mutex> lock(mutex);
                rtcp[i].emplace_back(d, d + n);
            };
            cb.data = [this, i](const std::byte* d, size_t n) {
                // Empty until startSctp() has run; data that comes earlier is dropped.
                if (sctp[i])
                    sctp[i]->incoming(d, n);
            };
            bool server = i == 0;
            side[i] = std::make_shared<DtlsSrtpTransport>(
                server, !server && !fingerprintSeenByClient.empty() ? fingerprintSeenByClient : fp, cb);
        }
        // What the two sides send waits in the wire until a test pumps, so neither can miss the
        // other's first datagram.
        side[0]->start();
        side[1]->start();
    }
    // SCTP stops first because it sends through the DTLS side. Everything is stopped before the
    // members go, since the callbacks use them.
    ~Pair() {
        for (auto& s : sctp)
            if (s)
                s->stop();
        for (auto& s : side)
            s->stop();
    }
    // Delivers until the wire is empty, including the answers produced meanwhile, then tests the
    // condition and sleeps briefly so that timers and other threads can act. The condition is
    // tested after draining, so it may see more than the one event it waits for. False means the
    // time ran out.
    template <class Done>
    bool pumpUntil(Done doneFn, std::chrono::milliseconds timeout = 5s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            std::pair<int, binary> p;
            while (wire.pop(p)) {
                // A lossy path when asked: every n-th datagram is lost.
                if (dropEvery && ++delivered % dropEvery == 0)
                    continue;
                side[p.first]->incoming(p.second.data(), p.second.size());
            }
            if (doneFn())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Call it after both handshakes are done, since SCTP packets travel as DTLS application data.
    // The flag passed to the transport is true for side 1, the DTLS client.
    void startSctp() {
        for (int i = 0; i < 2; ++i) {
            SctpTransport::Callbacks cb;
            cb.sendDtls = [this, i](const std::byte* d, size_t n) {
                if (failingSctpSends > 0 && failingSctpSends-- > 0)
                    throw std::runtime_error("link down");
                return side[i]->sendData(d, n);
            };
            sctp[i] = std::make_shared<SctpTransport>(i == 1, 5000, 5000, cb);
        }
        sctp[0]->start();
        sctp[1]->start();
    }
};

// The shortest valid RTCP packet: version 2 with no report blocks, type 201, and a length of 1,
// which counts 32-bit words less one, so 8 bytes. The sender's SSRC is 9.
binary receiverReport() {
    binary rr(8);
    rr[0] = std::byte(0x80);
    rr[1] = std::byte(201);
    rr[3] = std::byte(1);
    rr[7] = std::byte(9);
    return rr;
}

// A report in each direction shows that both sides derived matching keys for sending and
// receiving; it must come out byte for byte as it went in, without the protection added on the
// way.
TEST(DtlsSrtp, HandshakeKeysAndSrtcpBothWays) {
    Pair pair;
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.done[0] == 1 && pair.done[1] == 1; }));
    auto rr = receiverReport();
    EXPECT_TRUE(pair.side[1]->sendMedia(rr.data(), rr.size()));
    EXPECT_TRUE(pair.side[0]->sendMedia(rr.data(), rr.size()));
    ASSERT_TRUE(pair.pumpUntil([&] {
        std::lock_guard<std::mutex> lock(pair.mutex);
        return pair.rtcp[0].size() == 1 && pair.rtcp[1].size() == 1;
    }));
    EXPECT_EQ(pair.rtcp[0][0], rr);
    EXPECT_EQ(pair.rtcp[1][0], rr);
}

TEST(DtlsSrtp, ATrackSendsAGroupInOneBatchInOrderWithTheReportAfterIt) {
    Pair pair;
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.done[0] == 1 && pair.done[1] == 1; }));
    rtc::Description::Video video("video-stream");
    video.addVideoCodec(96, "H264");
    video.addSSRC(42, "video-stream", "stream0", "video-stream");
    auto track = std::make_shared<rtc::impl::TrackCore>(video);
    // SSRC and payload type match the description above; the reporter counts packets against this
    // configuration.
    auto config = std::make_shared<rtc::RtpPacketizationConfig>(42, "video-stream", 96, 90000);
    auto sender = std::make_shared<rtc::RtcpSrReporter>(config);
    auto root = std::make_shared<rtc::MediaHandler>();
    root->addToChain(sender);
    root->addToChain(std::make_shared<rtc::RtcpNackResponder>(16));
    track->setMediaHandler(root);
    track->open(pair.side[0]);

    rtc::message_vector frame;
    // Five packets, numbered 7 to 11, share one timestamp as the parts of one frame do.
    for (uint16_t seq = 7; seq < 12; ++seq) {
        binary p(100, std::byte(seq));
        auto* h = reinterpret_cast<rtc::RtpHeader*>(p.data());
        h->preparePacket();
        h->setSeqNumber(seq);
        h->setTimestamp(3000);
        h->setSsrc(42);
        frame.push_back(rtc::make_message(std::move(p)));
    }
    // Makes a sender report due, so that the next group has to carry one.
    sender->setNeedsToReport();
    EXPECT_TRUE(track->sendPackets(frame));
    {
        std::lock_guard<std::mutex> lock(pair.mutex);
        // One batch with six datagrams: the five packets and the report. A separate send for the
        // report would show up as a second batch.
        ASSERT_EQ(pair.batches[0].size(), 1u);
        const auto& batch = pair.batches[0][0];
        ASSERT_EQ(batch.size(), 6u);
        for (size_t k = 0; k < 5; ++k) {  // SRTP keeps the header in the clear
            EXPECT_EQ(reinterpret_cast<const rtc::RtpHeader*>(batch[k].data())->seqNumber(), 7 + k);
            EXPECT_GT(batch[k].size(), 100u);  // with its authentication tag
        }
        // The second byte of an RTCP packet is its type, and SRTCP leaves the first eight bytes
        // readable; 200 is a sender report.
        EXPECT_EQ(uint8_t(batch[5][1]), 200);  // the sender report closes the group
    }
    // The peer takes the report: it was protected with the session's keys.
    ASSERT_TRUE(pair.pumpUntil([&] {
        std::lock_guard<std::mutex> lock(pair.mutex);
        return pair.rtcp[1].size() == 1;
    }));
    EXPECT_EQ(uint8_t(pair.rtcp[1][0][1]), 200);
    // The packet count follows 4 bytes of header, 4 of SSRC, 8 of NTP time and 4 of RTP timestamp,
    // hence offset 20.
    EXPECT_EQ(rtc::impl::load32(&pair.rtcp[1][0][20]), 5u);  // packets counted
    track->close();
}

// The client expects a fingerprint that the server's certificate does not have. Its handshake must
// report failure, and media must be refused afterwards.
TEST(DtlsSrtp, FingerprintMismatchFailsTheHandshake) {
    Pair pair("sha-256 00:11:22");
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.done[1] == 0; }));
    auto rr = receiverReport();
    EXPECT_FALSE(pair.side[1]->sendMedia(rr.data(), rr.size()));
}

TEST(DtlsSrtp, GarbageFromTheNetworkIsDropped) {
    Pair pair;
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.done[0] == 1 && pair.done[1] == 1; }));
    // The first bytes steer the samples to different branches: 22 and 23 are DTLS record types,
    // 0x80 and 0x81 look like RTP or RTCP, and 0xFF belongs to neither. The sizes run from a
    // single byte to more than a usual network packet.
    std::vector<binary> junk = {binary(1, std::byte(22)), binary(200, std::byte(23)),
                                binary(13, std::byte(0x81)), binary(3000, std::byte(0x80)),
                                binary(1, std::byte(0xFF))};
    // Type 201 makes this one look like a receiver report, though without valid authentication.
    junk[2][1] = std::byte(201);
    for (const auto& j : junk)
        pair.side[0]->incoming(j.data(), j.size());
    auto rr = receiverReport();
    EXPECT_TRUE(pair.side[1]->sendMedia(rr.data(), rr.size()));
    // Exactly one report may arrive: had any of the junk been passed on as RTCP, the count would
    // not stop at 1.
    EXPECT_TRUE(pair.pumpUntil([&] {
        std::lock_guard<std::mutex> lock(pair.mutex);
        return pair.rtcp[0].size() == 1;
    }));
}

TEST(Sctp, ChannelsCarryTextAndBinaryAndPeerOpensAreRefused) {
    Pair pair;
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.done[0] == 1 && pair.done[1] == 1; }));
    pair.startSctp();
    rtc::DataChannelInit init;
    // Negotiated means both ends create the channel themselves with the same id, and no opening
    // message is exchanged.
    init.negotiated = true;
    init.id = 3;
    init.reliability.unordered = true;
    init.reliability.maxRetransmits = 0;
    auto a = std::make_shared<rtc::impl::DataChannelCore>("joystick", init);
    auto b = std::make_shared<rtc::impl::DataChannelCore>("joystick", init);
    std::mutex m;
    std::vector<std::string> got;
    b->channel->setMessageCallback([&](rtc::message_variant msg) {
        std::lock_guard<std::mutex> lock(m);
        if (auto* s = std::get_if<std::string>(&msg)) {
            got.push_back("text:" + *s);
        } else {
            got.push_back("binary:" + std::to_string(std::get<binary>(msg).size()));
        }
    });
    pair.sctp[1]->addChannel(a);
    pair.sctp[0]->addChannel(b);
    ASSERT_TRUE(pair.pumpUntil([&] { return a->isOpen() && b->isOpen(); }));
    EXPECT_TRUE(a->send(std::string("hello")));
    EXPECT_TRUE(a->send(binary(1000, std::byte(7))));
    // An empty text must arrive as a message of its own, still marked as text.
    EXPECT_TRUE(a->send(std::string()));
    // A message over the size limit raises an exception instead of returning false.
    EXPECT_THROW(a->send(binary(300000)), std::invalid_argument);
    ASSERT_TRUE(pair.pumpUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return got.size() == 3;
    }));
    std::sort(got.begin(), got.end());  // unordered delivery
    EXPECT_EQ(got, (std::vector<std::string>{"binary:1000", "text:", "text:hello"}));

    // A channel the peer opens is not taken: its stream is reset and our side sees it closed.
    auto c = std::make_shared<rtc::impl::DataChannelCore>("telemetry", rtc::DataChannelInit{});
    std::atomic<bool> closed{false};
    c->channel->setClosedCallback([&] { closed = true; });
    // This channel is not negotiated, so adding it announces it to the peer, which has no matching
    // one.
    pair.sctp[1]->addChannel(c);
    // The fallback of 1 is odd, so a channel without a stream id fails this check too.
    EXPECT_EQ(c->stream().value_or(1) % 2, 0);  // the DTLS client takes even ids
    EXPECT_TRUE(pair.pumpUntil([&] { return closed.load(); }));
    b->channel->resetCallbacks();  // they refer to this frame
    c->channel->resetCallbacks();
}

}  // namespace

namespace {

// Two channels share one association: one unordered without retransmission, the other reliable.
// The same loss must cost the first some messages and the second none.
TEST(Sctp, PartialReliabilityIsHonouredOnALossyPath) {
    Pair pair;
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.done[0] == 1 && pair.done[1] == 1; }));
    pair.startSctp();
    auto make = [](uint16_t id, bool reliable) {
        rtc::DataChannelInit init;
        init.negotiated = true;
        init.id = id;
        if (!reliable) {
            init.reliability.unordered = true;
            init.reliability.maxRetransmits = 0;
        }
        return std::make_shared<rtc::impl::DataChannelCore>("c", init);
    };
    auto lossySend = make(1, false), lossyRecv = make(1, false);
    auto sureSend = make(5, true), sureRecv = make(5, true);
    // The callbacks hold the counters by shared pointer, so a late message does not touch a frame
    // that has ended.
    auto counted = std::make_shared<std::array<std::atomic<int>, 2>>();
    lossyRecv->channel->setMessageCallback([counted](rtc::message_variant) { ++(*counted)[0]; });
    sureRecv->channel->setMessageCallback([counted](rtc::message_variant) { ++(*counted)[1]; });
    pair.sctp[1]->addChannel(lossySend);
    pair.sctp[1]->addChannel(sureSend);
    pair.sctp[0]->addChannel(lossyRecv);
    pair.sctp[0]->addChannel(sureRecv);
    ASSERT_TRUE(pair.pumpUntil([&] { return lossySend->isOpen() && sureRecv->isOpen(); }));

    // Loss starts after the channels are open, so it does not disturb their setup.
    pair.dropEvery = 4;
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(lossySend->send(rtc::binary(1000)));
    // The condition never holds, so this simply pumps for two seconds, long enough for a wrong
    // retransmission to show up in the count.
    pair.pumpUntil([] { return false; }, 2s);
    int lossy = (*counted)[0];
    EXPECT_GT(lossy, 0);
    EXPECT_LT(lossy, 40);  // what was lost stays lost: no retransmission
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(sureSend->send(rtc::binary(1000)));
    // Each loss costs a retransmission timeout or a round of acknowledgements, hence the longer
    // limit.
    EXPECT_TRUE(pair.pumpUntil([&] { return (*counted)[1] == 40; }, 20s)) << (*counted)[1];
    // The reliable traffic must not bring back anything of the lossy channel either.
    EXPECT_EQ((*counted)[0], lossy);
}

}  // namespace

namespace {

// Two associations served by one thread, as the library's one GLib thread serves every viewer:
// messages that arrive in parts on both at once are each reassembled from their own parts.
TEST(Sctp, MessagesInPartsOnTwoAssociationsAtOnceStayApart) {
    constexpr size_t kSize = 200000;  // several parts of the receive buffer
    constexpr size_t kMessages = 6;
    Pair pairs[2];
    struct Received {
        std::mutex mutex;
        std::vector<binary> messages;
    };
    auto received = std::make_shared<std::array<Received, 2>>();
    std::shared_ptr<rtc::impl::DataChannelCore> senders[2], receivers[2];
    // Like Pair::pumpUntil, but it takes one datagram from each pair in turn, so that parts of
    // both large messages reach this one thread interleaved. Draining one pair and then the other
    // would not mix them.
    auto pumpBoth = [&](auto done, std::chrono::milliseconds timeout) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // One datagram of each association in turn.
            bool any = true;
            // Ends after a round in which both wires were empty; answers sent during a round are
            // picked up in the next.
            while (any) {
                any = false;
                for (auto& pair : pairs) {
                    std::pair<int, binary> p;
                    if (pair.wire.pop(p)) {
                        pair.side[p.first]->incoming(p.second.data(), p.second.size());
                        any = true;
                    }
                }
            }
            if (done())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    ASSERT_TRUE(pumpBoth([&] { return pairs[0].done[0] == 1 && pairs[1].done[0] == 1; }, 5s));
    rtc::DataChannelInit init;
    init.negotiated = true;
    init.id = 1;
    for (int i = 0; i < 2; ++i) {
        pairs[i].startSctp();
        senders[i] = std::make_shared<rtc::impl::DataChannelCore>("joystick", init);
        receivers[i] = std::make_shared<rtc::impl::DataChannelCore>("joystick", init);
        receivers[i]->channel->setMessageCallback([received, i](rtc::message_variant m) {
            std::lock_guard<std::mutex> lock((*received)[i].mutex);
            (*received)[i].messages.push_back(std::get<binary>(std::move(m)));
        });
        pairs[i].sctp[1]->addChannel(senders[i]);
        pairs[i].sctp[0]->addChannel(receivers[i]);
    }
    ASSERT_TRUE(pumpBoth([&] { return senders[0]->isOpen() && senders[1]->isOpen(); }, 5s));
    auto count = [&](int i) {
        std::lock_guard<std::mutex> lock((*received)[i].mutex);
        return (*received)[i].messages.size();
    };
    for (size_t n = 1; n <= kMessages; ++n) {  // one at a time: the send buffer holds one
        // Both messages are queued before any pumping, so they are under way together. The first
        // association sends nothing but 'A' and the second nothing but 'B'.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(senders[i]->send(binary(kSize, std::byte('A' + i))));
        ASSERT_TRUE(pumpBoth([&] { return count(0) >= n && count(1) >= n; }, 20s)) << n;
    }
    for (int i = 0; i < 2; ++i) {
        std::lock_guard<std::mutex> lock((*received)[i].mutex);
        EXPECT_EQ((*received)[i].messages.size(), kMessages);
        for (const auto& m : (*received)[i].messages) {
            // Any byte that is not the association's own letter came from the other one's message;
            // the size check catches parts that were lost or added.
            auto foreign =
                std::count_if(m.begin(), m.end(), [i](std::byte b) { return b != std::byte('A' + i); });
            EXPECT_TRUE(m.size() == kSize && foreign == 0)
                << "association " << i << ": " << m.size() << " bytes, " << foreign << " of the other";
        }
    }
}

}  // namespace

namespace {

// A stream-reset notification as usrsctp lays it out: the event, then the stream ids.
binary resetNotification(uint16_t flags, uint32_t lengthField, const std::vector<uint16_t>& streams) {
    sctp_stream_reset_event event{};
    event.strreset_type = SCTP_STREAM_RESET_EVENT;
    event.strreset_flags = flags;
    event.strreset_length = lengthField;
    binary out(sizeof event + streams.size() * sizeof(uint16_t));
    std::memcpy(out.data(), &event, sizeof event);
    // The data pointer of an empty vector may be null, which memcpy does not accept even for zero
    // bytes.
    if (!streams.empty())
        std::memcpy(out.data() + sizeof event, streams.data(), streams.size() * sizeof(uint16_t));
    return out;
}

// The ids read are bounded by both the length field and the bytes present. With ids 1 and 3 and
// one byte cut off, three bytes follow the event: one whole id and a half, so just 1 is expected.
// A length of 60000 still gives 1 and 3, and a length of 2 gives nothing.
TEST(Sctp, StreamResetNotificationIsReadOnlyAsFarAsItsBytesReach) {
    const uint32_t header = sizeof(sctp_stream_reset_event);
    struct Case {
        const char* what;
        uint16_t flags;
        uint32_t lengthField;
        std::vector<uint16_t> sent;
        size_t cut;  // bytes taken off the end
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {"as usrsctp writes it", SCTP_STREAM_RESET_INCOMING_SSN, header + 4, {1, 3}, 0, {1, 3}},
        {"a length past the bytes", SCTP_STREAM_RESET_INCOMING_SSN, 60000, {1, 3}, 0, {1, 3}},
        {"a length below the event", SCTP_STREAM_RESET_INCOMING_SSN, 2, {1, 3}, 0, {}},
        {"a half stream id", SCTP_STREAM_RESET_INCOMING_SSN, header + 4, {1, 3}, 1, {1}},
        {"shorter than the event", SCTP_STREAM_RESET_INCOMING_SSN, header, {}, 1, {}},
        {"outgoing streams only", SCTP_STREAM_RESET_OUTGOING_SSN, header + 2, {5}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        binary note = resetNotification(c.flags, c.lengthField, c.sent);
        // Only the size passed is shortened; the buffer keeps its bytes. A read past the stated
        // end would therefore find the id 3 and fail the comparison.
        EXPECT_EQ(rtc::impl::incomingResetStreams(note.data(), note.size() - c.cut), c.expected);
    }
}

}  // namespace

namespace {

// What our code raises inside a C library's callback stays there: logged, the library goes on.
TEST(CCallbacks, ADtlsDatagramThatRaisesIsLostAndSentAgain) {
    Pair pair("", 1);  // the client's first flight raises inside OpenSSL's write
    // The lost flight comes again when the DTLS retransmission timer fires, so this waits longer
    // than the other handshakes.
    EXPECT_TRUE(pair.pumpUntil([&] { return pair.done[0] == 1 && pair.done[1] == 1; }, 10s));
    EXPECT_EQ(pair.failingDtlsSends, 0);
}

TEST(CCallbacks, AnSctpPacketThatRaisesIsLostAndSentAgain) {
    Pair pair;
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.done[0] == 1 && pair.done[1] == 1; }));
    // Set between the DTLS handshake and the start of SCTP, so that it hits the packets that set
    // up the association.
    pair.failingSctpSends = 2;  // the first packets raise inside usrsctp's output
    pair.startSctp();
    rtc::DataChannelInit init;
    init.negotiated = true;
    init.id = 1;
    auto a = std::make_shared<rtc::impl::DataChannelCore>("telemetry", init);
    auto b = std::make_shared<rtc::impl::DataChannelCore>("telemetry", init);
    pair.sctp[1]->addChannel(a);
    pair.sctp[0]->addChannel(b);
    EXPECT_TRUE(pair.pumpUntil([&] { return a->isOpen() && b->isOpen(); }, 20s));
    // Zero shows that both failures really took place and the channels opened in spite of them.
    EXPECT_EQ(pair.failingSctpSends, 0);
}

TEST(CCallbacks, AnIceCallbackThatRaisesLeavesTheGlibThreadRunning) {
    std::mutex m;
    std::condition_variable cv;
    int raised = 0, gathered = 0;
    auto gather = [&](bool raise) {
        rtc::impl::IceTransport::Callbacks callbacks;
        // The callback runs on another thread while gather() waits below. It counts and notifies
        // before it throws, so the waiting test learns of the call, and unwinding releases the
        // lock.
        callbacks.gathered = [&, raise] {
            std::lock_guard<std::mutex> lock(m);
            ++(raise ? raised : gathered);
            cv.notify_all();
            if (raise)
                throw std::runtime_error("gathering callback failed");
        };
        auto ice = std::make_unique<rtc::impl::IceTransport>(rtc::Configuration(), callbacks);
        ice->gather();
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return (raise ? raised : gathered) == 1; }));
        // Released before stop(), because a callback still running needs this mutex and stop()
        // might wait for it.
        lock.unlock();
        ice->stop();
    };
    // The order matters: the second agent gathers after the exception, which it could not do if
    // the shared thread had ended.
    gather(true);   // raises inside libnice's signal
    gather(false);  // the shared GLib thread still serves the next agent
}

}  // namespace
