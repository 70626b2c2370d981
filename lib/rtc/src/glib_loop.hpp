// The GLib main context that runs every ICE agent, on one thread made on first use.
#pragma once

#include <functional>

#include <glib.h>

namespace rtc::impl {

GMainContext* glibContext();
bool onGlibThread();
// Runs fn on the GLib thread and waits for it (at once when already there).
void runOnGlib(const std::function<void()>& fn);

}  // namespace rtc::impl
