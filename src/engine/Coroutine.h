#pragma once
// The coroutine library under its standard names. Toolchains whose C++ library only ships the
// Coroutines TS (emscripten 3.1's libc++, for the web build) get its types brought into std.
#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
