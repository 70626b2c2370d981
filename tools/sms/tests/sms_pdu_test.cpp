#include "sms_pdu.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PeerProcess.h"

namespace {

// What an independent codec made of each PDU: python3-gammu (Debian) and node-pdu (npm).
std::vector<nlohmann::json> decoded_by(std::vector<std::string> argv, const std::vector<std::string>& pdus) {
    // The PDUs follow the peer's own arguments, and its answers are taken as one JSON line per PDU
    // in the same order.
    argv.insert(argv.end(), pdus.begin(), pdus.end());
    PeerProcess peer(argv);
    std::vector<nlohmann::json> out;
    for (size_t i = 0; i < pdus.size(); ++i) {
        auto line = peer.readLine();
        // A missing line becomes a failed answer, which keeps the list as long as the input and
        // each index on its own PDU.
        out.push_back(line ? nlohmann::json::parse(*line)
                           : nlohmann::json{{"ok", false}, {"error", "no answer"}});
    }
    return out;
}

std::vector<nlohmann::json> gammu(const std::vector<std::string>& pdus) {
    return decoded_by({"/usr/bin/python3", GAMMU_PEER}, pdus);
}

std::vector<nlohmann::json> node_pdu(const std::vector<std::string>& pdus) {
    return decoded_by({"node", NODE_PEER, NODE_PACKAGE}, pdus);
}

// The peers' numbers are compared without the leading plus that this codec puts before them.
std::string digits(const std::string& number) {
    return number.empty() || number[0] != '+' ? number : number.substr(1);
}

// The text fields hold what this codec must return, peer_text what the peers read. They differ for
// the 7-bit row, where the peers give "Hello" and this codec leaves the text empty.
struct DeliverRow {
    const char* name;
    const char* pdu;
    int result;
    const char* smsc;
    const char* sender;
    const char* time;
    const char* text;
    const char* peer_text;  // the peers also read other alphabets
    bool gammu_ok;
    bool node_ok;  // node-pdu is lenient: it decodes what it can of cut or bad fields
};

// The rows carry it as 42305121436540 with the digits of each pair swapped: 24 03 15 12 34 56,
// then 04 for the time zone, which the text leaves out.
const char* const kTime = "2024/03/15 12:34:56";
const char* const kHello = "\u041f\u0440\u0438\u0432\u0435\u0442";

// The two parts of "Привет! " nine times: 67 UTF-16 units, then 5.
std::string greetings(int times, const char* tail) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += std::string(kHello) + "! ";
    return text + tail;
}
const std::string kPart1 = greetings(8, "\u041f\u0440\u0438");
const std::string kPart2 = "\u0432\u0435\u0442! ";

// The gammu rows were made by python3-gammu: gammu.EncodeSMS of a text entry ("Text" in GSM 7-bit,
// "ConcatenatedTextLong" with Unicode for the parts), each message then gammu.EncodePDU'd with
// Layout="Deliver" from +4915123456789 through the service centre +79037011111 at kTime.
const DeliverRow deliver_rows[] = {
    {"UCS-2, international sender, service centre",
     "07919730071111F1040B919701214365F70008423051214365400C041F04400438043204350442", PDU_OK, "+79037011111",
     "+79101234567", kTime, kHello, kHello, true, true},
    {"surrogate pair, odd digit count",
     "07919730071111F1040D91945121436587F90008423051214365400800480069D83DDE00", PDU_OK, "+79037011111",
     "+4915123456789", kTime, "Hi\U0001F600", "Hi\U0001F600", true, true},
    {"GSM 7-bit: no text", "07919730071111F1040D91945121436587F900004230512143654005C8329BFD06",
     PDU_UNSUPPORTED, "+79037011111", "+4915123456789", kTime, "", "Hello", true, true},
    {"gammu GSM 7-bit: 25 septets in 22 octets",
     "07919730071111F1000D91945121436587F900004230512143650019C8329BFD0699E5EF36888E2E83C8F2B7BB0C62A7DD6B",
     PDU_UNSUPPORTED, "+79037011111", "+4915123456789", kTime, "", "Hello from the drone link", true, true},
    {"GSM 7-bit septets cut short",
     "07919730071111F1000D91945121436587F900004230512143650019C8329BFD0699E5EF36888E2E83C8F2B7BB0C62A7DD",
     PDU_MALFORMED, "+79037011111", "+4915123456789", kTime, "", "", false, true},
    {"8-bit data counts octets", "07919730071111F1040D91945121436587F90004423051214365000841424344454647",
     PDU_MALFORMED, "+79037011111", "+4915123456789", kTime, "", "", false, true},
    {"gammu UCS-2 part 1 of 2, header skipped",
     "07919730071111F1400D91945121436587F90008423051214365008C0500038A0201"
     "041F0440043804320435044200210020041F0440043804320435044200210020041F0440043804320435044200210020"
     "041F0440043804320435044200210020041F0440043804320435044200210020041F0440043804320435044200210020"
     "041F0440043804320435044200210020041F0440043804320435044200210020041F04400438",
     PDU_OK, "+79037011111", "+4915123456789", kTime, kPart1.c_str(), kPart1.c_str(), true, true},
    {"gammu UCS-2 part 2 of 2, header skipped",
     "07919730071111F1400D91945121436587F9000842305121436500100500038A020204320435044200210020", PDU_OK,
     "+79037011111", "+4915123456789", kTime, kPart2.c_str(), kPart2.c_str(), true, true},
    {"header that fills the user data",
     "07919730071111F1400D91945121436587F900084230512143650006050003830201", PDU_OK, "+79037011111",
     "+4915123456789", kTime, "", "", true, true},
    {"header past the user data", "07919730071111F1440D91945121436587F9000842305121436500020500",
     PDU_MALFORMED, "+79037011111", "+4915123456789", kTime, "", "", false, true},
    {"UCS-2 flash message", "07919730071111F1040D91945121436587F9001842305121436540020048", PDU_OK,
     "+79037011111", "+4915123456789", kTime, "H", "H", true, true},
    {"no service centre", "00040D91945121436587F90008423051214365400C041F04400438043204350442", PDU_OK, "",
     "+4915123456789", kTime, kHello, kHello, true, true},
    {"national sender gets a plus", "00040A8110325476980008423051214365400400480069", PDU_OK, "",
     "+0123456789", kTime, "Hi", "Hi", true, true},
    // A malformed message keeps what its fixed positions gave before the field that does not fit.
    {"no user data", "07919730071111F1040B919701214365F7000842305121436540", PDU_MALFORMED, "+79037011111",
     "+79101234567", kTime, "", "", false, true},
    {"user data cut short", "07919730071111F1040B919701214365F70008423051214365400C041F0440", PDU_MALFORMED,
     "+79037011111", "+79101234567", kTime, "", "", false, true},
    {"service centre cut short", "07919730", PDU_MALFORMED, "", "", "", "", "", false, false},
    {"sender cut short", "07919730071111F10411", PDU_MALFORMED, "+79037011111", "", "", "", "", false, false},
    {"sender longer than its field", "0004409101214365F7000842305121436540020048", PDU_MALFORMED, "", "", "",
     "", "", false, false},
    {"service centre longer than its field",
     "1291"
     "11111111111111111111111111111111111111"
     "0400",
     PDU_MALFORMED, "", "", "", "", "", false, true},
    {"not hex", "07919730071111F1040B9197012143ZZF7000842305121436540020048", PDU_MALFORMED, "+79037011111",
     "", "", "", "", false, true},
};

TEST(SmsPdu, DeliverTableAgreesWithIndependentCodecs) {
    std::vector<std::string> pdus;
    for (const auto& row : deliver_rows)
        pdus.push_back(row.pdu);
    const auto by_gammu = gammu(pdus);
    const auto by_node = node_pdu(pdus);
    for (size_t i = 0; i < pdus.size(); ++i) {
        const DeliverRow& row = deliver_rows[i];
        SCOPED_TRACE(row.name);
        sms_deliver_info info;
        EXPECT_EQ(pdu_decode_deliver(row.pdu, &info), row.result);
        // The fields are checked after a failed decode too: the reader logs them whatever the
        // result, so they must be empty strings then.
        EXPECT_STREQ(info.smsc, row.smsc);
        EXPECT_STREQ(info.sender, row.sender);
        EXPECT_STREQ(info.time, row.time);
        EXPECT_STREQ(info.text, row.text);
        for (const auto& [peer, ok, got] : {std::tuple{"gammu", row.gammu_ok, by_gammu[i]},
                                            std::tuple{"node-pdu", row.node_ok, by_node[i]}}) {
            SCOPED_TRACE(peer);
            EXPECT_EQ(got["ok"], ok) << got.dump();
            // For a malformed PDU only the peer's verdict is compared; node-pdu may still return
            // fields, while this codec returns none.
            if (ok && row.result != PDU_MALFORMED) {
                EXPECT_EQ(got["smsc"], digits(row.smsc));
                EXPECT_EQ(got["number"], digits(row.sender));
                EXPECT_EQ(got["time"], row.time);
                EXPECT_EQ(got["text"], row.peer_text);
            }
        }
    }
}

TEST(SmsPdu, SubmitPartDecodesAfterItsHeader) {
    // Part 2 of the gammu message above as an SMS-SUBMIT to +4915123456789 (gammu.EncodePDU).
    const std::string part = "018151000D91945121436587F900080010050003B6020204320435044200210020";
    sms_submit_info info;
    EXPECT_EQ(pdu_decode_submit(part.c_str(), &info), PDU_OK);
    EXPECT_STREQ(info.recipient, "+4915123456789");
    EXPECT_EQ(info.text, kPart2);
    EXPECT_EQ(pdu_decode_submit(part.substr(0, part.size() - 4).c_str(), &info), PDU_MALFORMED);
    EXPECT_STREQ(info.recipient, "+4915123456789");
    EXPECT_STREQ(info.text, "");
}

TEST(SmsPdu, SubmitEncodedAsIndependentCodecsRead) {
    struct Row {
        const char* recipient;
        const char* text;
        const char* smsc;
        const char* pdu;  // nullptr: only checked by decoding
    };
    // In the first PDU, 00 stands for no service centre, 0B counts the recipient's digits, 08
    // selects UCS-2 and 14 announces 20 octets, the ten characters of the text.
    const Row rows[] = {
        {"+79161234567", "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440", nullptr,
         "0011000B919761214365F70008AA14041F044004380432043504420020043C04380440"},
        {"+4915123456789", "\u0422\u0435\u0441\u0442 \U0001F600", "+491710760000", nullptr},
        {"12345", "odd", "", "00110005912143F50008AA06006F00640064"},
        {"+79161234567", "", nullptr, "0011000B919761214365F70008AA00"},
    };
    std::vector<std::string> pdus;
    // Each result is copied into a string at once, so the comparison does not depend on how long
    // the returned pointer stays valid.
    for (const Row& row : rows)
        pdus.push_back(pdu_encode_submit_smsc(row.recipient, row.text, row.smsc));
    const auto by_gammu = gammu(pdus);
    const auto by_node = node_pdu(pdus);
    for (size_t i = 0; i < pdus.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.text);
        if (row.pdu != nullptr) {
            EXPECT_EQ(pdus[i], row.pdu);
        }
        // Without a service centre the shorter function must produce the very same PDU.
        if (row.smsc == nullptr) {
            EXPECT_EQ(pdu_encode_submit(row.recipient, row.text), pdus[i]);
        }
        sms_submit_info back;
        EXPECT_EQ(pdu_decode_submit(pdus[i].c_str(), &back), PDU_OK);
        // "12345" is encoded with number type 91 like an international number, so a plus may come
        // back that the input did not have; only the digits are compared.
        EXPECT_EQ(digits(back.recipient), digits(row.recipient));
        EXPECT_STREQ(back.text, row.text);
        EXPECT_EQ(digits(back.smsc), digits(row.smsc != nullptr ? row.smsc : ""));
        for (const auto& got : {by_gammu[i], by_node[i]}) {
            ASSERT_EQ(got["ok"], true) << got.dump();
            EXPECT_EQ(got["number"], digits(row.recipient));
            EXPECT_EQ(got["text"], row.text);
            EXPECT_EQ(got["smsc"], digits(row.smsc != nullptr ? row.smsc : ""));
        }
    }
}

// A refusal is an empty string, not null. 70 characters take 140 octets and still fit.
TEST(SmsPdu, EncoderRefusesWhatItCannotSend) {
    const std::string seventy_one(71, 'a');  // 142 octets of UCS-2: more than one message
    EXPECT_STREQ(pdu_encode_submit("+4915123456789", seventy_one.c_str()), "");
    EXPECT_STRNE(pdu_encode_submit("+4915123456789", std::string(70, 'a').c_str()), "");
    EXPECT_STREQ(pdu_encode_submit("+4915123456789", "bad \xff utf-8"), "");
    EXPECT_STREQ(pdu_encode_submit("no digits", "text"), "");
}

TEST(SmsPdu, FieldHelpers) {
    // An odd count is filled up with F before the digits of each pair are swapped: 12 34 5F
    // becomes 21 43 F5.
    EXPECT_STREQ(pdu_encode_number("12345"), "2143F5");
    EXPECT_STREQ(pdu_encode_number("+49 171-0760"), "94710167F0");
    // Long numbers are cut to 31 digits: fifteen full pairs, then the last digit with its filler.
    EXPECT_STREQ(pdu_encode_number(std::string(40, '1').c_str()), (std::string(30, '1') + "F1").c_str());
    // The second argument counts digits, not hex characters, so the filler is left out.
    EXPECT_STREQ(pdu_decode_number("2143F5", 5), "+12345");
    EXPECT_STREQ(pdu_decode_number("FF", 2), "");
    EXPECT_STREQ(pdu_decode_timestamp("42305121436540"), kTime);
    EXPECT_STREQ(pdu_decode_timestamp("4230512143A540"), "");
    EXPECT_STREQ(pdu_decode_timestamp("4230"), "");

    int consumed = -1;
    EXPECT_STREQ(pdu_decode_smsc("0004", &consumed), "");
    // consumed counts hex characters, the length octet included: 2 for an empty service centre and
    // 2 + 7 * 2 = 16 for the next one. It is 0 when the field is cut short.
    EXPECT_EQ(consumed, 2);
    EXPECT_STREQ(pdu_decode_smsc("07919730071111F104", &consumed), "+79037011111");
    EXPECT_EQ(consumed, 16);
    EXPECT_STREQ(pdu_decode_smsc("0791973007", &consumed), "");
    EXPECT_EQ(consumed, 0);

    // Counts the octets after the service centre: 15 in all less the one length octet gives 14,
    // and 10 less 8 gives 2. A length that runs past the end, as FF does here, gives 0.
    EXPECT_EQ(pdu_tpdu_length("0011000B919761214365F70008AA00"), 14);
    EXPECT_EQ(pdu_tpdu_length("07919730071111F10411"), 2);
    EXPECT_EQ(pdu_tpdu_length("0"), 0);
    EXPECT_EQ(pdu_tpdu_length("FF00"), 0);
}

TEST(SmsPdu, TextConvertsAsUtf16) {
    // U+1F600 lies beyond 16 bits and takes two units, D83D and DE00.
    EXPECT_STREQ(pdu_utf8_to_ucs2_hex("A\u00e9\U0001F600"), "004100E9D83DDE00");
    EXPECT_STREQ(pdu_ucs2_hex_to_utf8("004100e9d83dde00"), "A\u00e9\U0001F600");
    EXPECT_STREQ(pdu_ucs2_hex_to_utf8("00410"), "A");        // an odd last character is ignored
    EXPECT_STREQ(pdu_ucs2_hex_to_utf8("0041D83D0042"), "");  // a lone surrogate does not convert
    EXPECT_STREQ(pdu_ucs2_hex_to_utf8("00G1"), "");
    // Cut at 512 octets between the two halves of a pair: the text ends before the pair.
    std::string hex;
    // 255 units fill 510 octets, so D83D ends exactly at 512 and DE00 falls outside.
    for (int i = 0; i < 255; ++i)
        hex += "0041";
    EXPECT_EQ(std::string(pdu_ucs2_hex_to_utf8((hex + "D83DDE00").c_str())), std::string(255, 'A'));
    EXPECT_STREQ(pdu_utf8_to_ucs2_hex(std::string(257, 'a').c_str()), "");  // past 512 octets
}

TEST(SmsPdu, LongTextCutOnACharacter) {
    // 127 units: an e-acute (2 bytes in UTF-8) and 126 CJK characters (3 bytes each).
    std::string pdu =
        "00040091"
        "0008"
        "00000000000000"
        "FE"
        "00E9";
    // With the first unit this makes 127 units, or 254 octets, as the FE announces.
    for (int i = 0; i < 126; ++i)
        pdu += "4E2D";
    sms_deliver_info info;
    // Shortening the text is not an error: the result stays PDU_OK.
    ASSERT_EQ(pdu_decode_deliver(pdu.c_str(), &info), PDU_OK);
    std::string expected = "\u00e9";
    for (int i = 0; i < 84; ++i)
        expected += "\u4e2d";
    EXPECT_EQ(std::string(info.text), expected);  // 254 bytes: the next character would pass 255
    // udl is the length stated in the PDU, 127 units of two octets; that the shortened text also
    // has 254 bytes is a coincidence.
    EXPECT_EQ(info.udl, 254);
}

TEST(SmsPdu, SelfTestPasses) {
    // The self-test reports on stdout; capturing it lets the return value and the closing line be
    // checked, and shows the report only on failure.
    testing::internal::CaptureStdout();
    const int failed = pdu_self_test();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failed, 0) << out;
    EXPECT_NE(out.find("ALL TESTS PASSED"), std::string::npos);
}

}  // namespace
