// The "Stats" screen with a long record (5,000 games over every mode): one frame (update, layout and the
// draw list a front end paints), and a frame in which a mode tab is pressed and every figure and bar is
// worked out again.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "game/meta/Statistics.h"
#include "scenes/Game.h"
#include "ui/DrawList.h"
#include "ui/UiSystem.h"

using namespace qv;

namespace {

constexpr int64_t kFrameUs = 16667;

struct StatsScreen {
    std::string dir;
    StatsScreen() {
        dir = (std::filesystem::temp_directory_path() / ("qorvex-stats-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Application::setPersistentDataPath(dir);
        Statistics s("b0");
        const auto& modes = Statistics::modes();
        for (int i = 0; i < 5000; ++i) {
            GameRecord g;
            g.mode = modes[static_cast<size_t>(i) % modes.size()];
            g.won = i % 3 != 0;
            g.guesses = 2 + (i * 7) % 13;
            g.seconds = 20.0 + (i * 13) % 300;
            g.at = 1'700'000'000 + i * 60;
            g.length = 4 + i % 4;
            s.book(g);
        }
        s.write(Statistics::pathIn(dir));
        Engine::reset();
        UiSystem::install();
        Game::registerScenes();
        SceneManager::loadScene("Stats");
        for (int i = 0; i < 3; ++i) Engine::get().frame(kFrameUs);
    }
    ~StatsScreen() {
        Engine::reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_StatsScreenFrame(benchmark::State& state) {
    StatsScreen screen;
    DrawList dl;
    for (auto _ : state) {
        Engine::get().frame(kFrameUs);
        dl.clear();
        UiSystem::buildDrawList(dl);
        benchmark::DoNotOptimize(dl.cmds.size());
    }
}
BENCHMARK(BM_StatsScreenFrame)->Unit(benchmark::kMicrosecond);

void BM_StatsScreenModeSwitch(benchmark::State& state) {
    StatsScreen screen;
    DrawList dl;
    const auto& modes = Statistics::modes();
    size_t i = 0;
    for (auto _ : state) {
        UiSystem::tapElement(GameObject::find(modes[i++ % modes.size()]));
        Engine::get().frame(kFrameUs);
        dl.clear();
        UiSystem::buildDrawList(dl);
        benchmark::DoNotOptimize(dl.cmds.size());
    }
}
BENCHMARK(BM_StatsScreenModeSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace
