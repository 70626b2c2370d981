/*
 * Runs one GLib main loop for the whole process on a detached thread, started by the first call
 * that needs it. Other threads hand a function to runOnGlib, which queues it on that loop, blocks
 * until it has run and rethrows in the caller whatever it threw.
 */
#include "glib_loop.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "glib_handoff.hpp"

namespace rtc::impl {
namespace {

struct GlibThread {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread::id id;
    GlibThread() {
        std::thread thread([this] {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
        });
        id = thread.get_id();
        thread.detach();
    }
};

GlibThread& glib() {
    static auto* thread = new GlibThread();  // never destroyed: agents may close at exit
    return *thread;
}

}  // namespace

GMainContext* glibContext() {
    return glib().context;
}
bool onGlibThread() {
    return std::this_thread::get_id() == glib().id;
}

void runOnGlib(const std::function<void()>& fn) {
    // From the loop's own thread a queued call would wait for itself for ever, so it runs
    // directly.
    if (onGlibThread())
        return fn();
    struct Call {
        const std::function<void()>* fn;
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    } call{&fn, {}, {}, false, nullptr};
    handOff(&call);
    g_main_context_invoke(
        glibContext(),
        [](gpointer data) -> gboolean {
            takeOver(data);
            auto* c = static_cast<Call*>(data);
            try {
                (*c->fn)();
            } catch (...) {
                // An exception must not unwind through GLib's C frames, so it is carried over to
                // the waiting thread.
                c->error = std::current_exception();
            }
            // Call lives on the waiter's stack. Notifying with the mutex held keeps the waiter
            // from returning and destroying cv while notify_all still uses it.
            std::lock_guard<std::mutex> lock(c->mutex);
            c->done = true;
            c->cv.notify_all();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock<std::mutex> lock(call.mutex);
    call.cv.wait(lock, [&] { return call.done; });
    if (call.error)
        std::rethrow_exception(call.error);
}

}  // namespace rtc::impl
