#include <gtest/gtest.h>

#include "engine/Application.h"
#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"

using namespace qv;

namespace {

struct EngineTest : ::testing::Test {
    void SetUp() override { Engine::reset(); }
    void TearDown() override { Engine::reset(); }
    void frame() { Engine::get().frame(16667); }
};

struct Recorder : Component {
    std::vector<std::string>* log = nullptr;
    void rec(const std::string& s) {
        if (log) log->push_back(s);
    }
    void awake() override { rec("awake"); }
    void onEnable() override { rec("enable"); }
    void start() override { rec("start"); }
    void update() override { rec("update"); }
    void onDisable() override { rec("disable"); }
    void onDestroy() override { rec("destroy"); }
};

struct Single : Component {
    static inline Ref<Single> c;
    void awake() override {
        if (!c) c = this;
    }
};

}  // namespace

TEST_F(EngineTest, LifecycleRunsStartBeforeFirstUpdateAndDestroyAtFrameEnd) {
    std::vector<std::string> log;
    auto* obj = GameObject::create("A");
    auto* r = obj->addComponent<Recorder>();
    r->log = &log;  // awake/enable happened before the log was attached
    frame();
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"start", "update", "update"}));
    Ref<Recorder> ref(r);
    GameObject::destroy(obj);
    EXPECT_TRUE(ref);  // still there until the frame ends
    frame();
    EXPECT_FALSE(ref);
    EXPECT_EQ(log.back(), "destroy");
    EXPECT_EQ(log[log.size() - 2], "disable");
}

TEST_F(EngineTest, InactiveObjectWakesOnActivationAndDelayedDestroyWaitsGameTime) {
    std::vector<std::string> log;
    auto* obj = GameObject::create("A");
    obj->setActive(false);
    auto* r = obj->addComponent<Recorder>();
    r->log = &log;
    frame();
    EXPECT_TRUE(log.empty());
    obj->setActive(true);
    EXPECT_EQ(log, (std::vector<std::string>{"awake", "enable"}));
    Ref<GameObject> ref(obj);
    GameObject::destroy(obj, 0.5);
    Engine::get().advance(0.49);
    EXPECT_TRUE(ref);
    Engine::get().advance(0.02);
    EXPECT_FALSE(ref);
}

TEST_F(EngineTest, SceneLoadKeepsDontDestroyOnLoadAndEmptiesOtherRefs) {
    SceneManager::registerScene("One", [] { GameObject::create("OneRoot")->addComponent<Single>(); });
    SceneManager::registerScene("Two", [] { GameObject::create("TwoRoot")->addComponent<Single>(); });
    auto* kept = GameObject::create("Kept");
    GameObject::dontDestroyOnLoad(kept);
    Ref<GameObject> keptRef(kept);
    SceneManager::loadScene("One");
    EXPECT_EQ(SceneManager::activeScene(), "");
    frame();
    EXPECT_EQ(SceneManager::activeScene(), "One");
    ASSERT_TRUE(Single::c);
    Ref<GameObject> oneRoot(GameObject::find("OneRoot"));
    SceneManager::loadScene("Two");
    frame();
    EXPECT_TRUE(keptRef);
    EXPECT_FALSE(oneRoot);
    ASSERT_TRUE(Single::c);  // the new screen's object took the empty field
    EXPECT_EQ(Single::c->gameObject()->name, "TwoRoot");
}

TEST_F(EngineTest, AsyncLoadIsDoneOnlyAfterTheSceneIsBuilt) {
    SceneManager::registerScene("Next", [] { GameObject::create("N"); });
    auto op = SceneManager::loadSceneAsync("Next");
    EXPECT_FALSE(op->isDone);
    frame();
    EXPECT_FALSE(op->isDone);
    frame();
    EXPECT_TRUE(op->isDone);
    EXPECT_NE(GameObject::find("N"), nullptr);
}

TEST_F(EngineTest, TenTenthsMakeExactlyOneSecond) {
    for (int i = 0; i < 10; ++i) Engine::get().frame(Time::toMicros(0.1));
    EXPECT_EQ(Time::timeUs(), 1000000);
    EXPECT_EQ(Time::time(), 1.0f);
    Engine::get().advance(1.5);
    EXPECT_EQ(Time::timeUs(), 2500000);
}

namespace {
struct Waiter : Component {
    std::vector<std::pair<std::string, double>> marks;
    int fixedSteps = 0;
    void fixedUpdate() override { ++fixedSteps; }
    Task waitGame(double s) {
        co_await waitForSeconds(s);
        marks.push_back({"game", Time::time()});
    }
    Task waitReal(double s) {
        co_await waitForSecondsRealtime(s);
        marks.push_back({"real", Time::unscaledTime()});
    }
    Task child() {
        co_await waitFrames(2);
        marks.push_back({"child", 0});
    }
    Task parent() {
        co_await child();
        marks.push_back({"parent", 0});
    }
    Task failing() {
        co_await nextFrame();
        throw std::runtime_error("boom");
    }
};
}  // namespace

TEST_F(EngineTest, SixSecondWaitResumesOnFirstFrameAtOrAfterSixSeconds) {
    auto* w = GameObject::create("W")->addComponent<Waiter>();
    w->startCoroutine(w->waitGame(6));
    Engine::get().advance(5.99);
    EXPECT_TRUE(w->marks.empty());
    while (w->marks.empty()) frame();
    EXPECT_GE(w->marks[0].second, 6.0);
    EXPECT_LT(w->marks[0].second, 6.0 + 1.0 / 60 + 1e-4);
}

TEST_F(EngineTest, PausedTimeHoldsGameWaitsAndFixedStepsButNotRealtimeWaits) {
    auto* w = GameObject::create("W")->addComponent<Waiter>();
    w->startCoroutine(w->waitGame(1));
    w->startCoroutine(w->waitReal(1));
    frame();
    const int stepsBefore = w->fixedSteps;
    Time::setTimeScale(0);
    Engine::get().advance(3);
    ASSERT_EQ(w->marks.size(), 1u);
    EXPECT_EQ(w->marks[0].first, "real");
    EXPECT_EQ(w->fixedSteps, stepsBefore);
    Time::setTimeScale(1);
    Engine::get().advance(1.1);
    ASSERT_EQ(w->marks.size(), 2u);
    EXPECT_EQ(w->marks[1].first, "game");
    EXPECT_GE(w->fixedSteps - stepsBefore, 50);
}

TEST_F(EngineTest, FixedStepsAreFiftyPerSecondOfGameTime) {
    auto* w = GameObject::create("W")->addComponent<Waiter>();
    frame();  // start
    w->fixedSteps = 0;
    Engine::get().advance(2.0);
    EXPECT_EQ(w->fixedSteps, 100);
}

TEST_F(EngineTest, ChildSequenceResumesParentAndDestroyEndsSequences) {
    auto* w = GameObject::create("W")->addComponent<Waiter>();
    w->startCoroutine(w->parent());
    frame();
    frame();
    frame();
    ASSERT_EQ(w->marks.size(), 2u);
    EXPECT_EQ(w->marks[0].first, "child");
    EXPECT_EQ(w->marks[1].first, "parent");

    w->startCoroutine(w->waitGame(1));
    EXPECT_EQ(Engine::get().coroutineCount(), 1u);
    GameObject::destroy(w->gameObject());
    frame();
    EXPECT_EQ(Engine::get().coroutineCount(), 0u);
    Engine::get().advance(2);  // nothing left to resume into a freed component
}

TEST_F(EngineTest, DeactivationStopsSequencesAndErrorsAreLoggedAtTheBoundary) {
    auto* w = GameObject::create("W")->addComponent<Waiter>();
    w->startCoroutine(w->waitGame(0.5));
    w->gameObject()->setActive(false);
    Engine::get().advance(1);
    w->gameObject()->setActive(true);
    EXPECT_TRUE(w->marks.empty());

    Debug::clear();
    w->startCoroutine(w->failing());
    frame();
    frame();
    auto lines = Debug::recent();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("boom"), std::string::npos);
    EXPECT_NE(lines.back().find("'W'"), std::string::npos);
}

TEST_F(EngineTest, WaitUntilChecksEveryFrame) {
    struct U : Component {
        bool flag = false, done = false;
        Task run() {
            co_await waitUntil([this] { return flag; });
            done = true;
        }
    };
    auto* u = GameObject::create("U")->addComponent<U>();
    u->startCoroutine(u->run());
    frame();
    EXPECT_FALSE(u->done);
    u->flag = true;
    frame();
    EXPECT_TRUE(u->done);
}

TEST(EventTest, OrderMutationDuringCallAndOwnerBoundListeners) {
    Engine::reset();
    Event<int> ev;
    std::vector<std::string> seen;
    EXPECT_TRUE(ev.empty());
    ev.invoke(1);  // an empty list is skipped
    Event<int>::Id second = 0;
    ev.add([&](int v) {
        seen.push_back("a" + std::to_string(v));
        ev.remove(second);                                              // removed during the call: not run
        ev.add([&](int w) { seen.push_back("late" + std::to_string(w)); });  // added during: next call
    });
    second = ev.add([&](int v) { seen.push_back("b" + std::to_string(v)); });
    ev.invoke(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"a1"}));
    seen.clear();
    ev.invoke(2);
    EXPECT_EQ(seen[0], "a2");
    EXPECT_EQ(seen[1], "late2");

    auto* owner = GameObject::create("Owner")->addComponent<Recorder>();
    Event<> owned;
    int calls = 0;
    owned.add(owner, [&] { ++calls; });
    owned.invoke();
    GameObject::destroy(owner->gameObject());
    Engine::get().frame(16667);
    EXPECT_TRUE(owned.empty());
    owned.invoke();
    EXPECT_EQ(calls, 1);
    Engine::reset();
}

TEST_F(EngineTest, WaitUntilWithAnOwningPredicateEndsCleanlyEitherWay) {
    // The predicate owns a shared flag, as a dialog's answer would; finishing the wait or destroying the
    // owner mid-wait must release it exactly once (the sanitizer run checks that).
    struct U : Component {
        std::shared_ptr<bool> flag = std::make_shared<bool>(false);
        bool done = false;
        Task run() {
            auto f = flag;
            std::function<bool()> answered = [f] { return *f; };
            co_await waitUntil(answered);
            done = true;
        }
    };
    auto* a = GameObject::create("A")->addComponent<U>();
    auto* b = GameObject::create("B")->addComponent<U>();
    a->startCoroutine(a->run());
    b->startCoroutine(b->run());
    frame();
    *a->flag = true;
    frame();
    EXPECT_TRUE(a->done);
    EXPECT_EQ(a->flag.use_count(), 1);
    std::weak_ptr<bool> bFlag = b->flag;
    GameObject::destroy(b->gameObject());
    frame();
    EXPECT_TRUE(bFlag.expired());
}
