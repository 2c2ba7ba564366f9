#include "engine/Engine.h"

#include <algorithm>

#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/Input.h"
#include "engine/MainThread.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"

namespace qv {

Engine& Engine::get() {
    static Engine e;
    return e;
}

void Engine::reset() {
    Engine& e = get();
    e.tearingDown_ = true;
    while (!e.roots_.empty()) e.destroyNow(e.roots_.back().get());
    e.tearingDown_ = false;
    for (auto& r : e.coroutines_)
        if (r->root) r->root.destroy();
    e.coroutines_.clear();
    e.registry_.clear();
    e.registryHoles_ = 0;
    e.pendingObjects_.clear();
    e.pendingComponents_.clear();
    e.fixedAccumulatorUs_ = 0;
    e.sceneLoaded.clear();
    e.input_ = {};
    SceneManager::reset(false);
    e.clock_ = {};
}

Clock& Time::clock() { return Engine::get().clock_; }
Input::State& Input::state() { return Engine::get().input_; }

void Engine::shutdown() {
    QV_ASSERT_MAIN_THREAD();
    Engine& e = get();
    // A child sequence's frame is held by the parent awaiting it and goes with the parent's.
    for (auto& r : e.coroutines_)
        if (r->root) r->root.destroy();
    e.coroutines_.clear();
}

void Engine::addPhaseHook(Phase p, std::function<void()> fn) {
    (p == Phase::Input ? inputHooks_ : uiHooks_).push_back(std::move(fn));
}

template <class F>
void Engine::forEachLive(F&& f) {
    const size_t n = registry_.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = registry_[i];
        if (c && c->started_ && c->isActiveAndEnabled()) f(c);
    }
}

void Engine::frame(int64_t realUs) {
    QV_ASSERT_MAIN_THREAD();
    clock_.advance(realUs);
    for (size_t i = 0; i < inputHooks_.size(); ++i) inputHooks_[i]();
    Input::routeBack();
    runStarts();
    runFixedSteps();
    runStarts();
    forEachLive([](Component* c) { c->update(); });
    resumeCoroutines(false);
    forEachLive([](Component* c) { c->lateUpdate(); });
    for (size_t i = 0; i < uiHooks_.size(); ++i) uiHooks_[i]();
    processDestroys();
    SceneManager::processPending();
    Prefs::flush();
    Input::endFrame();
    compactCoroutines();
    compactRegistry();
}

void Engine::advance(double seconds) {
    int64_t left = Time::toMicros(seconds);
    constexpr int64_t kFrame = 16667;
    while (left > 0) {
        const int64_t step = std::min(left, kFrame);
        frame(step);
        left -= step;
    }
}

void Engine::runStarts() {
    for (size_t i = 0; i < registry_.size(); ++i) {
        Component* c = registry_[i];
        if (c && !c->started_ && c->isActiveAndEnabled()) {
            c->started_ = true;
            c->start();
        }
    }
}

void Engine::runFixedSteps() {
    // Fixed steps follow game time, so they stand still while the time scale is 0.
    fixedAccumulatorUs_ += clock_.deltaUs;
    while (fixedAccumulatorUs_ >= Time::kFixedStepUs) {
        fixedAccumulatorUs_ -= Time::kFixedStepUs;
        forEachLive([](Component* c) { c->fixedUpdate(); });
        resumeCoroutines(true);
    }
}

static bool waitOver(const CoroutineRecord& r, bool fixedPhase, const Clock& clock) {
    switch (r.wait) {
        case WaitKind::FixedUpdate: return fixedPhase;
        case WaitKind::GameTime: return !fixedPhase && clock.timeUs >= r.until;
        case WaitKind::RealTime: return !fixedPhase && clock.unscaledUs >= r.until;
        case WaitKind::Frame: return !fixedPhase && clock.frameCount >= r.until;
        case WaitKind::Until: return !fixedPhase && (!r.pred || r.pred());
        case WaitKind::None: return !fixedPhase;
    }
    return false;
}

// Runs a sequence until its next wait; logs an error that escaped it and frees it once finished.
static void resumeRecord(CoroutineRecord* r) {
    r->wait = WaitKind::None;
    r->running = true;
    r->leaf.resume();
    r->running = false;
    if (r->root.done()) {
        if (auto err = r->root.promise().error) {
            std::string what = "unknown error";
            try {
                std::rethrow_exception(err);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            Debug::logWarning("Error in a sequence of '" + (r->owner && r->owner->gameObject() ? r->owner->name() : std::string("?")) +
                              "': " + what);
        }
        r->root.destroy();
        r->root = {};
        r->cancelled = true;
    }
}

Coroutine Engine::start(Component* owner, Task task) {
    QV_ASSERT_MAIN_THREAD();
    if (!task.valid()) return nullptr;
    if (!owner || !owner->gameObject() || !owner->gameObject()->activeInHierarchy() || owner->destroyRequested()) {
        Debug::logWarning("Coroutine couldn't be started because its object is inactive or destroyed");
        return nullptr;
    }
    auto rec = std::make_unique<CoroutineRecord>();
    rec->root = task.release();
    rec->root.promise().root = rec.get();
    rec->leaf = rec->root;
    rec->owner = owner;
    rec->clock = &clock_;
    CoroutineRecord* raw = rec.get();
    coroutines_.push_back(std::move(rec));
    resumeRecord(raw);
    return raw->cancelled ? nullptr : raw;
}

void Engine::stop(Coroutine c) {
    if (!c) return;
    for (auto& r : coroutines_)
        if (r.get() == c) {
            r->cancelled = true;
            if (!r->running && r->root) {
                r->root.destroy();
                r->root = {};
            }
        }
}

void Engine::stopAll(Component* owner) {
    for (auto& r : coroutines_)
        if (r->owner == owner && !r->cancelled) {
            r->cancelled = true;
            if (!r->running && r->root) {
                r->root.destroy();
                r->root = {};
            }
        }
}

void Engine::resumeCoroutines(bool fixedPhase) {
    const size_t n = coroutines_.size();
    for (size_t i = 0; i < n; ++i) {
        CoroutineRecord* r = coroutines_[i].get();
        if (r->cancelled || !r->root || r->running) continue;
        if (waitOver(*r, fixedPhase, clock_)) resumeRecord(r);
    }
}

void Engine::compactCoroutines() {
    std::erase_if(coroutines_, [](const std::unique_ptr<CoroutineRecord>& r) {
        if (!r->cancelled || r->running) return false;
        if (r->root) r->root.destroy();
        return true;
    });
}

size_t Engine::coroutineCount() const {
    size_t n = 0;
    for (auto& r : coroutines_) n += r->cancelled ? 0 : 1;
    return n;
}

size_t Engine::componentCount() const { return registry_.size() - registryHoles_; }

void Engine::registerRoot(std::unique_ptr<GameObject> obj) { roots_.push_back(std::move(obj)); }

std::unique_ptr<GameObject> Engine::detachRoot(GameObject* obj) {
    auto it = std::find_if(roots_.begin(), roots_.end(), [&](auto& p) { return p.get() == obj; });
    if (it == roots_.end()) return nullptr;
    auto out = std::move(*it);
    roots_.erase(it);
    return out;
}

std::vector<GameObject*> Engine::sortedRoots() const {
    std::vector<GameObject*> out;
    out.reserve(roots_.size());
    for (auto& r : roots_) out.push_back(r.get());
    std::stable_sort(out.begin(), out.end(), [](GameObject* a, GameObject* b) { return a->sortingOrder < b->sortingOrder; });
    return out;
}

void Engine::registerComponent(Component* c) {
    c->registryIndex_ = registry_.size();
    registry_.push_back(c);
}

void Engine::requestDestroy(GameObject* obj, double delay) {
    const int64_t due = Time::timeUs() + Time::toMicros(delay > 0 ? delay : 0);
    if (delay <= 0) obj->destroyRequested_ = true;
    pendingObjects_.push_back({Ref<GameObject>(obj), due});
}

void Engine::requestDestroy(Component* c) {
    c->destroyRequested_ = true;
    pendingComponents_.push_back(Ref<Component>(c));
}

void Engine::processDestroys() {
    if (!pendingComponents_.empty()) {
        auto comps = std::move(pendingComponents_);
        pendingComponents_.clear();
        for (auto& c : comps)
            if (c) destroyComponentNow(c.get());
    }
    if (pendingObjects_.empty()) return;
    const int64_t now = Time::timeUs();
    std::vector<Ref<GameObject>> due;
    std::erase_if(pendingObjects_, [&](const PendingDestroy& p) {
        if (!p.obj) return true;
        if (p.dueUs > now) return false;
        due.push_back(p.obj);
        return true;
    });
    for (auto& o : due)
        if (o) destroyNow(o.get());
}

void Engine::teardownComponent(Component* c) {
    stopAll(c);
    if (c->enableCalled_) {
        c->enableCalled_ = false;
        c->onDisable();
    }
    if (c->awoken_) c->onDestroy();
    if (c->registryIndex_ < registry_.size() && registry_[c->registryIndex_] == c) {
        registry_[c->registryIndex_] = nullptr;
        ++registryHoles_;
    }
    c->endLife();
}

void Engine::teardown(GameObject* obj) {
    obj->destroyRequested_ = true;
    for (size_t i = 0; i < obj->components_.size(); ++i) teardownComponent(obj->components_[i].get());
    for (size_t i = 0; i < obj->children_.size(); ++i) teardown(obj->children_[i].get());
    obj->endLife();
}

void Engine::destroyNow(GameObject* obj) {
    teardown(obj);
    if (GameObject* p = obj->parent_) {
        auto& sib = p->children_;
        auto it = std::find_if(sib.begin(), sib.end(), [&](auto& q) { return q.get() == obj; });
        if (it != sib.end()) {
            auto keep = std::move(*it);
            sib.erase(it);
        }
    } else {
        auto keep = detachRoot(obj);
    }
}

void Engine::destroyComponentNow(Component* c) {
    GameObject* o = c->gameObject();
    teardownComponent(c);
    auto& v = o->components_;
    auto it = std::find_if(v.begin(), v.end(), [&](auto& q) { return q.get() == c; });
    if (it != v.end()) {
        auto keep = std::move(*it);
        v.erase(it);
    }
    o->recomputeRoles();
}

void Engine::destroyAllExceptKept() {
    std::vector<GameObject*> doomed;
    for (auto& r : roots_)
        if (!r->dontDestroy_) doomed.push_back(r.get());
    for (GameObject* o : doomed) destroyNow(o);
}

void Engine::compactRegistry() {
    if (registryHoles_ < 64 || registryHoles_ * 2 < registry_.size()) return;
    std::erase(registry_, nullptr);
    for (size_t i = 0; i < registry_.size(); ++i) registry_[i]->registryIndex_ = i;
    registryHoles_ = 0;
}

}  // namespace qv
