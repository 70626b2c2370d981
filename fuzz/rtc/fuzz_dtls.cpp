// Datagrams from the network into a DTLS server that waits for its handshake, as a peer
// connection's transport does before and after ICE has connected.
#include <cstddef>
#include <cstdint>

#include "dtls_srtp_transport.hpp"
#include "rtc/global.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        rtc::InitLogger(rtc::LogLevel::None);
        return true;
    }();
    (void)quiet;
    rtc::impl::DtlsSrtpTransport::Callbacks cb;
    cb.sendRaw = [](const std::byte*, size_t) { return true; };
    cb.handshakeDone = [](bool) {};
    cb.rtcp = [](const std::byte*, size_t) {};
    cb.data = [](const std::byte*, size_t) {};
    auto transport = std::make_shared<rtc::impl::DtlsSrtpTransport>(true, "sha-256 00", cb);
    // Several datagrams per input: split at each 0xFF byte.
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0xFF) {
            transport->incoming(reinterpret_cast<const std::byte*>(data + start), i - start);
            start = i + 1;
        }
    }
    transport->stop();
    return 0;
}
