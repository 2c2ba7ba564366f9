#include "engine/MainThread.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qv {

namespace {
// Static initialisation runs on the thread that later enters main().
const std::thread::id theMainThread = std::this_thread::get_id();
}  // namespace

bool onMainThread() { return std::this_thread::get_id() == theMainThread; }

namespace detail {
void offMainThread(const char* file, int line, const char* function) {
    std::fprintf(stderr, "%s:%d: %s: called off the main thread\n", file, line, function);
    std::abort();
}
}  // namespace detail

}  // namespace qv
