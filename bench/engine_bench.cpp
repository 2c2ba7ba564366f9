/*
 * Times the engine's basic work without a window: a frame over a large scene, building its draw
 * list, resuming coroutines and calling event listeners. The engine is one shared instance, so
 * each benchmark that uses it resets it before building its objects and again at the end;
 * otherwise objects of one would be timed in the next.
 */
#include <benchmark/benchmark.h>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Event.h"
#include "ui/Image.h"
#include "ui/Text.h"
#include "ui/UiSystem.h"

using namespace qv;

namespace {
struct Spinner : Component {
    float angle = 0;
    void update() override { angle += 0.01f; }
};

// A coroutine that never ends: each frame resumes it once and it suspends again.
struct Sleeper : Component {
    Task loop() {
        for (;;) co_await nextFrame();
    }
};

// A screen of 2,000 elements in rows of 20, with 500 components that update every frame.
void buildScene() {
    auto* root = GameObject::create("Root");
    int made = 0;
    // A row and its 19 cells make 20 elements, so 100 rows reach 2000; the root is extra.
    for (int r = 0; made < 2000; ++r) {
        auto* row = GameObject::create("Row" + std::to_string(r), root);
        row->rect.setBox(0, r * 20.0f, 1080, 20);
        ++made;
        for (int c = 0; c < 19 && made < 2000; ++c, ++made) {
            auto* cell = GameObject::create("C" + std::to_string(c), row);
            cell->rect.setBox(c * 50.0f, 0, 48, 18);
            if (c % 2) cell->addComponent<Image>();
            else cell->addComponent<Text>()->setText("7");
            // In the first row this picks the cells where made is 4, 8, 12 and 16; 20 falls
            // outside the cells. That is four a row.
            if (made % 4 == 0) cell->addComponent<Spinner>();
        }
    }
}
}  // namespace

static void BM_FrameOf2000Elements(benchmark::State& state) {
    Engine::reset();
    UiSystem::install();
    buildScene();
    // The first frame runs untimed, so one-time work on the new scene stays out of the result.
    Engine::get().frame(16667);
    for (auto _ : state) Engine::get().frame(16667);
    state.counters["components"] = static_cast<double>(Engine::get().componentCount());
    Engine::reset();
}
BENCHMARK(BM_FrameOf2000Elements)->Unit(benchmark::kMicrosecond);

static void BM_DrawListOf2000Elements(benchmark::State& state) {
    Engine::reset();
    UiSystem::install();
    buildScene();
    Engine::get().frame(16667);
    DrawList dl;
    // No frame runs in the loop, so the same scene is drawn each time. The fingerprint is part of
    // the time measured.
    for (auto _ : state) {
        UiSystem::buildDrawList(dl);
        benchmark::DoNotOptimize(UiSystem::fingerprint(dl));
    }
    Engine::reset();
}
BENCHMARK(BM_DrawListOf2000Elements)->Unit(benchmark::kMicrosecond);

static void BM_Resume1000Sequences(benchmark::State& state) {
    Engine::reset();
    auto* s = GameObject::create("S")->addComponent<Sleeper>();
    for (int i = 0; i < 1000; ++i) s->startCoroutine(s->loop());
    for (auto _ : state) Engine::get().frame(16667);
    Engine::reset();
}
BENCHMARK(BM_Resume1000Sequences)->Unit(benchmark::kMicrosecond);

static void BM_EventWith10Listeners(benchmark::State& state) {
    Event<int> ev;
    int sum = 0;
    for (int i = 0; i < 10; ++i) ev.add([&sum](int v) { sum += v; });
    for (auto _ : state) ev.invoke(1);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_EventWith10Listeners);
