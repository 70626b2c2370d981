#include "c_callback.hpp"

#include <exception>

#include "log.hpp"

namespace rtc::impl {

void logCallbackException(const char* where) noexcept {
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            logf(LogLevel::Error, "%s callback raised: %s", where, e.what());
        } catch (...) {
            logf(LogLevel::Error, "%s callback raised an unknown exception", where);
        }
    } catch (...) {
        // The log itself failed: nothing more can be said.
    }
}

}  // namespace rtc::impl
