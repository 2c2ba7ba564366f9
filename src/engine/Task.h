#pragma once
#include "engine/Coroutine.h"
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace qv {

class Component;
struct CoroutineRecord;
struct Clock;

// A resumable timed sequence. Lazy: it runs when started by a component (startCoroutine) or awaited by
// another Task. A finished child resumes its parent; an error inside a child reaches its parent, and the
// outermost sequence logs it.
class [[nodiscard]] Task {
public:
    struct promise_type {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;
        CoroutineRecord* root = nullptr;

        Task get_return_object() { return Task{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto c = h.promise().continuation;
                return c ? c : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (h_) h_.destroy();
        h_ = {};
    }

    bool valid() const { return static_cast<bool>(h_); }
    bool done() const { return !h_ || h_.done(); }
    Handle handle() const { return h_; }
    Handle release() { return std::exchange(h_, {}); }

    // Awaiting a Task runs it as a child of the awaiting sequence.
    bool await_ready() const noexcept { return !h_ || h_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume() const {
        if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
    }

private:
    Handle h_;
};

// How a suspended sequence waits.
enum class WaitKind { None, GameTime, RealTime, Frame, Until, FixedUpdate };

struct CoroutineRecord {
    Task::Handle root;
    std::coroutine_handle<> leaf;  // the innermost suspended sequence, resumed when the wait is over
    Component* owner = nullptr;
    const Clock* clock = nullptr;  // the clock of the engine running it, which its waits count on
    WaitKind wait = WaitKind::None;
    int64_t until = 0;  // microseconds or frame number, by kind
    std::function<bool()> pred;
    bool cancelled = false;
    bool running = false;
};

// A handle to a started sequence, for stopCoroutine.
using Coroutine = CoroutineRecord*;

namespace detail {
struct WaitAwaiter {
    WaitKind kind;
    int64_t amount;  // microseconds for time waits, frames for frame waits
    std::function<bool()> pred;
    bool await_ready() const;
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};
}  // namespace detail

// Resumes on the first frame at or after `seconds` of game time (stands still while timeScale is 0).
detail::WaitAwaiter waitForSeconds(double seconds);
// Resumes after `seconds` of real time, whatever the time scale.
detail::WaitAwaiter waitForSecondsRealtime(double seconds);
// Resumes in the next frame.
detail::WaitAwaiter nextFrame();
// Resumes `n` frames later.
detail::WaitAwaiter waitFrames(int n);
// Resumes on the first frame on which `pred` holds (at once if it already does).
// Pass a named std::function when the predicate captures anything that owns memory: g++ 12 destroys a
// capturing lambda written inside a co_await expression twice.
detail::WaitAwaiter waitUntil(std::function<bool()> pred);
// Resumes after the next fixed step.
detail::WaitAwaiter waitForFixedUpdate();

}  // namespace qv
