#include "glib_loop.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "glib_handoff.hpp"
#include "runtime.hpp"

namespace rtc::impl {
namespace {

struct GlibThread {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    // Orders the hand-overs against the stop; once stopped, what would run on the thread runs
    // under it on the caller's thread (recursive: such a call may hand over another).
    std::recursive_mutex gate;
    bool stopped = false;
    RuntimeThread thread{"rtc-glib", [this] {
                             g_main_context_push_thread_default(context);
                             g_main_loop_run(loop);
                             g_main_context_pop_thread_default(context);
                         }};
    void stop() {
        {
            std::lock_guard<std::recursive_mutex> lock(gate);
            stopped = true;
        }
        g_main_loop_quit(loop);
        thread.join();
        // Calls handed over before the stop still run, here, so that no caller waits for ever.
        std::lock_guard<std::recursive_mutex> lock(gate);
        while (g_main_context_iteration(context, FALSE)) {
        }
    }
};

GlibThread& glib() {
    return sharedThread<GlibThread>();  // never destroyed: agents may close at exit
}

}  // namespace

GMainContext* glibContext() {
    return glib().context;
}
bool onGlibThread() {
    return glib().thread.current();
}

void runOnGlib(const std::function<void()>& fn) {
    if (onGlibThread())
        return fn();
    struct Call {
        const std::function<void()>* fn;
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    } call{&fn, {}, {}, false, nullptr};
    std::unique_lock<std::recursive_mutex> gate(glib().gate);
    if (glib().stopped)  // the process is exiting and nothing runs the context any more
        return fn();
    handOff(&call);
    g_main_context_invoke(
        glibContext(),
        [](gpointer data) -> gboolean {
            takeOver(data);
            auto* c = static_cast<Call*>(data);
            try {
                (*c->fn)();
            } catch (...) {
                c->error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(c->mutex);
            c->done = true;
            c->cv.notify_all();
            return G_SOURCE_REMOVE;
        },
        &call);
    gate.unlock();
    std::unique_lock<std::mutex> lock(call.mutex);
    call.cv.wait(lock, [&] { return call.done; });
    if (call.error)
        std::rethrow_exception(call.error);
}

}  // namespace rtc::impl
