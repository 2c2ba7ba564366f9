#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/Component.h"

namespace qv {

// Runs posted calls on the main loop in a later frame than the one that posted them, oldest first, each
// once. Outside clients hand their completions here so that none runs inside the call that asked for it.
// It lives on an object kept across scene loads, made on the first post.
class MainLoopDispatcher : public Component {
public:
    // From the main thread only (a debug build stops when called from another).
    static void post(std::function<void()> fn);
    // From any thread (a network thread's completion); it runs on the main loop in the next frame's
    // update. Call ensure() on the main thread first, so that a dispatcher exists to run it.
    static void postFromAnyThread(std::function<void()> fn);
    static void ensure() { live(); }
    // Calls waiting for their frame.
    static size_t pendingCount();
    const char* kindName() const override { return "MainLoopDispatcher"; }

protected:
    void update() override;

private:
    struct Item {
        int64_t frame;  // the frame it was posted in
        std::function<void()> fn;
    };
    static MainLoopDispatcher* live();
    std::deque<Item> items_;
    static inline std::mutex inboxLock_;
    static inline std::vector<std::function<void()>> inbox_;  // posted from other threads
};

}  // namespace qv
