#include "engine/Task.h"

#include "engine/Time.h"

namespace qv {

std::coroutine_handle<> Task::await_suspend(Handle parent) noexcept {
    h_.promise().continuation = parent;
    h_.promise().root = parent.promise().root;
    return h_;
}

namespace detail {

bool WaitAwaiter::await_ready() const {
    if (kind == WaitKind::Until) return pred && pred();
    return false;
}

void WaitAwaiter::await_suspend(Task::Handle h) {
    CoroutineRecord* r = h.promise().root;
    r->leaf = h;
    r->wait = kind;
    r->pred = nullptr;
    switch (kind) {
        case WaitKind::GameTime: r->until = r->clock->timeUs + amount; break;
        case WaitKind::RealTime: r->until = r->clock->unscaledUs + amount; break;
        case WaitKind::Frame: r->until = r->clock->frameCount + amount; break;
        case WaitKind::Until: r->pred = pred; break;
        case WaitKind::FixedUpdate:
        case WaitKind::None: break;
    }
}

}  // namespace detail

detail::WaitAwaiter waitForSeconds(double seconds) {
    return {WaitKind::GameTime, Time::toMicros(seconds < 0 ? 0 : seconds), nullptr};
}
detail::WaitAwaiter waitForSecondsRealtime(double seconds) {
    return {WaitKind::RealTime, Time::toMicros(seconds < 0 ? 0 : seconds), nullptr};
}
detail::WaitAwaiter nextFrame() { return {WaitKind::Frame, 1, nullptr}; }
detail::WaitAwaiter waitFrames(int n) { return {WaitKind::Frame, n < 1 ? 1 : n, nullptr}; }
detail::WaitAwaiter waitUntil(std::function<bool()> pred) { return {WaitKind::Until, 0, std::move(pred)}; }
detail::WaitAwaiter waitForFixedUpdate() { return {WaitKind::FixedUpdate, 0, nullptr}; }

}  // namespace qv
