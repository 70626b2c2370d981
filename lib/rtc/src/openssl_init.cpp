/*
 * Initialises OpenSSL once; the function-local static makes threads racing here wait for it.
 */
#include "openssl_init.hpp"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

namespace rtc::impl {

void initOpenSsl() {
    static const bool done = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)done;
}

}  // namespace rtc::impl
