// Our code called back from a C library (libnice, GLib, usrsctp, OpenSSL) runs inside these: an
// exception must not unwind through the library's frames, so it is logged and the callback
// returns what the library takes for a failure.
#pragma once

#include <utility>

namespace rtc::impl {

// Logs the exception being handled; never throws, also when logging fails.
void logCallbackException(const char* where) noexcept;

template <typename Fn>
void guardCallback(const char* where, Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        logCallbackException(where);
    }
}

template <typename R, typename Fn>
R guardCallback(const char* where, R onFailure, Fn&& fn) noexcept {
    try {
        return std::forward<Fn>(fn)();
    } catch (...) {
        logCallbackException(where);
        return onFailure;
    }
}

}  // namespace rtc::impl
