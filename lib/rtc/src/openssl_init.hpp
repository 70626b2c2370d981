// OpenSSL is initialised by the library before its first use, without OpenSSL's exit-time cleanup,
// which would free the locks that later frees take: OpenSSL's exit handler, registered when
// OpenSSL is first initialised (perhaps after the library's threads were made), may run before
// those threads are stopped, and statics that hold OpenSSL objects (the cached certificate) are
// destroyed after it.
#pragma once

namespace rtc::impl {

// Idempotent; call before creating any OpenSSL object. A process that initialised OpenSSL itself
// earlier keeps its own choice.
void initOpenSsl();

}  // namespace rtc::impl
