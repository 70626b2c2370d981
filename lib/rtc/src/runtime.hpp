// The library's shared threads: one that runs the callers' callbacks, one for socket I/O.
// Both are made on first use and never destroyed, so that objects destroyed at exit can still post.
#pragma once

#include <functional>

#include <boost/asio/io_context.hpp>

namespace rtc::impl {

// Runs every user callback, in the order posted, never inside an API call of the caller.
void postCallback(std::function<void()> task);
bool onCallbackThread();

// The I/O context of all WebSocket connections, run by one thread.
boost::asio::io_context& ioContext();

}  // namespace rtc::impl
