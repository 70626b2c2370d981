// Hand-offs to the GLib thread, told to ThreadSanitizer. GLib queues a task for its main context
// under its own futex-based locks, which ThreadSanitizer does not see, so without these marks
// everything a task reads that its poster wrote before posting looks like a race. The poster calls
// handOff(p) before posting; the task calls takeOver(p) before it reads. Outside a ThreadSanitizer
// build both are empty.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define RTC_GLIB_HANDOFF_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RTC_GLIB_HANDOFF_TSAN 1
#endif
#endif

#ifdef RTC_GLIB_HANDOFF_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace rtc::impl {

inline void handOff([[maybe_unused]] void* p) {
#ifdef RTC_GLIB_HANDOFF_TSAN
    __tsan_release(p);
#endif
}

inline void takeOver([[maybe_unused]] void* p) {
#ifdef RTC_GLIB_HANDOFF_TSAN
    __tsan_acquire(p);
#endif
}

}  // namespace rtc::impl
