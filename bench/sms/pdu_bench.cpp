// Decode and encode rate of the SMS PDU codec over given messages.
//   sms_pdu_bench PDUS PAIRS [SECONDS]   one line of JSON: decodes and encodes per second
//   sms_pdu_bench --texts PDUS           the decoded text of every PDU, one per line
// PDUS: one SMS-DELIVER PDU (hex) per line; PAIRS: "number<TAB>text" per line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "sms_pdu.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> lines(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

// Runs one pass over the set until seconds have passed; items per second.
template <typename Pass>
double rate(size_t items, double seconds, Pass pass) {
    size_t done = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        pass();
        done += items;
        elapsed = Clock::now() - start;
    } while (elapsed.count() < seconds);
    return static_cast<double>(done) / elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--texts") == 0) {
        for (const auto& pdu : lines(argv[2])) {
            sms_deliver_info info;
            pdu_decode_deliver(pdu.c_str(), &info);
            std::printf("%s\n", info.text);
        }
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PDUS PAIRS [SECONDS] | --texts PDUS\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : 2.0;
    const auto pdus = lines(argv[1]);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& line : lines(argv[2])) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            pairs.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    if (pdus.empty() || pairs.empty())
        return 2;

    size_t sink = 0;  // keeps the work from being optimised away
    const double decodes = rate(pdus.size(), seconds, [&] {
        sms_deliver_info info;
        for (const auto& pdu : pdus) {
            pdu_decode_deliver(pdu.c_str(), &info);
            sink += static_cast<unsigned char>(info.text[0]);
        }
    });
    const double encodes = rate(pairs.size(), seconds, [&] {
        for (const auto& [number, text] : pairs)
            sink += static_cast<unsigned char>(pdu_encode_submit(number.c_str(), text.c_str())[0]);
    });
    std::printf("{\"decode_per_s\": %.0f, \"encode_per_s\": %.0f, \"sink\": %zu}\n", decodes, encodes, sink);
    return 0;
}
