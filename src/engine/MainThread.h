#pragma once

namespace qv {

// Whether the caller runs on the program's main thread, the one that runs the frame loop. Objects,
// components, sequences and the main loop's queue belong to it; other threads (network clients) hand
// their work over with MainLoopDispatcher::postFromAnyThread.
bool onMainThread();

namespace detail {
[[noreturn]] void offMainThread(const char* file, int line, const char* function);
}  // namespace detail

}  // namespace qv

// Stops a debug or test build at once when reached off the main thread, naming the place; a release
// build checks nothing.
#ifdef NDEBUG
#define QV_ASSERT_MAIN_THREAD() ((void)0)
#else
#define QV_ASSERT_MAIN_THREAD() \
    (::qv::onMainThread() ? (void)0 : ::qv::detail::offMainThread(__FILE__, __LINE__, __func__))
#endif
