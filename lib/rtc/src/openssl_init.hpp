// OpenSSL is initialised by the library before its first use, without OpenSSL's exit-time cleanup:
// the library's threads are detached and may still be freeing a TLS session or DTLS context while
// the process exits, and OpenSSL's atexit handler would free the locks those frees take.
#pragma once

namespace rtc::impl {

// Idempotent; call before creating any OpenSSL object. A process that initialised OpenSSL itself
// earlier keeps its own choice.
void initOpenSsl();

}  // namespace rtc::impl
