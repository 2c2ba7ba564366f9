#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

// Hands calls from a network thread to the main loop: push() from any thread; every frame a pump
// object (kept across scene loads) moves what arrived onto the MainLoopDispatcher, in arrival order, so
// each call runs once in a later frame on the main thread.
class NetworkInbox {
public:
    static std::shared_ptr<NetworkInbox> create();
    // Thread-safe.
    void push(std::function<void()> fn);
    // Main thread: moves everything waiting onto the dispatcher now.
    void drain();
    // Main thread: makes sure the pump is there (a scene reset may have removed it).
    static void ensurePump();
    // Main thread: drains every live inbox (the pump's frame step).
    static void drainAll();

private:
    NetworkInbox() = default;
    std::mutex mutex_;
    std::vector<std::function<void()>> items_;
};

}  // namespace qv
