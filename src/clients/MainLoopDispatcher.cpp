#include "clients/MainLoopDispatcher.h"

#include "engine/GameObject.h"
#include "engine/MainThread.h"
#include "engine/Time.h"

namespace qv {

namespace {
Ref<MainLoopDispatcher>& theDispatcher() {
    static Ref<MainLoopDispatcher> r;
    return r;
}
}  // namespace

MainLoopDispatcher* MainLoopDispatcher::live() {
    // The queue and the object holding it belong to the main loop; other threads use postFromAnyThread.
    QV_ASSERT_MAIN_THREAD();
    auto& r = theDispatcher();
    if (!r) {
        auto* o = GameObject::create("ServicesDispatcher");
        GameObject::dontDestroyOnLoad(o);
        r = o->addComponent<MainLoopDispatcher>();
    }
    return r.get();
}

void MainLoopDispatcher::post(std::function<void()> fn) {
    if (fn) live()->items_.push_back({Time::frameCount(), std::move(fn)});
}

size_t MainLoopDispatcher::pendingCount() {
    auto& r = theDispatcher();
    return r ? r->items_.size() : 0;
}

void MainLoopDispatcher::postFromAnyThread(std::function<void()> fn) {
    if (!fn) return;
    std::lock_guard<std::mutex> g(inboxLock_);
    inbox_.push_back(std::move(fn));
}

void MainLoopDispatcher::update() {
    QV_ASSERT_MAIN_THREAD();  // every posted call expects the main thread
    // Calls posted during this frame (also by the calls run here) wait for the next one.
    const int64_t now = Time::frameCount();
    {
        // Calls from other threads join the queue as if posted in an earlier frame: they run now.
        std::lock_guard<std::mutex> g(inboxLock_);
        for (auto& fn : inbox_) items_.push_back({now - 1, std::move(fn)});
        inbox_.clear();
    }
    while (!items_.empty() && items_.front().frame < now) {
        auto fn = std::move(items_.front().fn);
        items_.pop_front();
        fn();
    }
}

}  // namespace qv
