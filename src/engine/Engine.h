#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Task.h"
#include "engine/Time.h"

namespace qv {

class Component;

// The world and its frame loop, with its clock and its input state. One per process; tests call reset()
// between cases.
class Engine {
public:
    // Hooks that other layers (the UI, front ends) add to a frame.
    enum class Phase { Input, Ui };

    static Engine& get();
    // Destroys every object (those kept across loads too), stops every sequence, resets the clocks and
    // the input.
    static void reset();
    // The program is ending: frees every sequence still waiting (a countdown, a dialog's wait), while
    // everything its frame refers to is still alive. Objects stay until the process ends.
    static void shutdown();

    // One frame of `realUs` microseconds of real time.
    void frame(int64_t realUs);
    // Runs frames of 1/60 s (the last one shorter) until `seconds` of real time have passed.
    void advance(double seconds);

    void addPhaseHook(Phase p, std::function<void()> fn);

    const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }
    // Roots in drawing order: by sortingOrder, then creation.
    std::vector<GameObject*> sortedRoots() const;

    // Raised after a scene has been built (argument: its name).
    Event<const std::string&> sceneLoaded;

    size_t componentCount() const;
    size_t coroutineCount() const;

    // Internal bookkeeping, used by GameObject and Component.
    void registerRoot(std::unique_ptr<GameObject> obj);
    std::unique_ptr<GameObject> detachRoot(GameObject* obj);
    void registerComponent(Component* c);
    void requestDestroy(GameObject* obj, double delay);
    void requestDestroy(Component* c);
    Coroutine start(Component* owner, Task task);
    void stop(Coroutine c);
    void stopAll(Component* owner);
    void destroyAllExceptKept();
    uint64_t nextSerial() { return ++serial_; }

private:
    Engine() = default;
    void runStarts();
    void runFixedSteps();
    void resumeCoroutines(bool fixedPhase);
    void compactCoroutines();
    void processDestroys();
    void destroyNow(GameObject* obj);
    void destroyComponentNow(Component* c);
    void teardown(GameObject* obj);
    void teardownComponent(Component* c);
    void compactRegistry();
    template <class F>
    void forEachLive(F&& f);

    std::vector<std::unique_ptr<GameObject>> roots_;
    std::vector<Component*> registry_;  // creation order; null where destroyed
    size_t registryHoles_ = 0;
    std::vector<std::unique_ptr<CoroutineRecord>> coroutines_;
    struct PendingDestroy {
        Ref<GameObject> obj;
        int64_t dueUs;
    };
    std::vector<PendingDestroy> pendingObjects_;
    std::vector<Ref<Component>> pendingComponents_;
    std::vector<std::function<void()>> inputHooks_, uiHooks_;
    int64_t fixedAccumulatorUs_ = 0;
    uint64_t serial_ = 0;
    bool tearingDown_ = false;
    Clock clock_;
    Input::State input_;
    friend class Time;
    friend class Input;
};

}  // namespace qv
