// One datagram of a batch handed down the transports; the bytes belong to the caller.
#pragma once

#include <cstddef>

#include "rtc/common.hpp"

namespace rtc::impl {

struct Datagram {
    const byte* data;
    size_t size;
};

}  // namespace rtc::impl
