// The "Stats" screen with 5,000 games painted by the software renderer, as the offscreen and desktop
// front ends paint it: one frame of the game (update, layout, draw list) plus the redraw, at the canvas
// size and the default window.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "frontend/sdl/SdlRenderer.h"
#include "game/meta/Statistics.h"
#include "scenes/Game.h"
#include "ui/UiSystem.h"

using namespace qv;

namespace {

void openStats(const std::string& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Application::setPersistentDataPath(dir);
    Statistics s("b1");
    const auto& modes = Statistics::modes();
    for (int i = 0; i < 5000; ++i) {
        GameRecord g;
        g.mode = modes[static_cast<size_t>(i) % modes.size()];
        g.won = i % 3 != 0;
        g.guesses = 2 + (i * 7) % 13;
        g.seconds = 20.0 + (i * 13) % 300;
        g.at = 1'700'000'000 + i * 60;
        s.book(g);
    }
    s.write(Statistics::pathIn(dir));
    Engine::reset();
    UiSystem::install();
    Game::registerScenes();
    SceneManager::loadScene("Stats");
    for (int i = 0; i < 3; ++i) Engine::get().frame(16667);
}

void BM_StatsScreenPaintedFrame(benchmark::State& state) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("qorvex-stats-render-" + std::to_string(::getpid()))).string();
    openStats(dir);
    const int w = static_cast<int>(state.range(0)), h = w * 16 / 9;
    TTF_Init();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        auto painter = std::make_unique<SdlRenderer>(renderer, SpriteTable::builtIn(), surface);
        const CanvasTransform t = CanvasTransform::fit(w, h);
        DrawList dl;
        for (auto _ : state) {
            Engine::get().frame(16667);
            dl.clear();
            UiSystem::buildDrawList(dl);
            painter->clear(dl, t, w, h, Color::rgb(0x080C1C));
            painter->paint(dl, t);
            SDL_RenderFlush(renderer);
        }
        state.counters["commands"] = static_cast<double>(dl.cmds.size());
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    TTF_Quit();
    Engine::reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StatsScreenPaintedFrame)->Arg(1080)->Arg(540)->Unit(benchmark::kMillisecond);

}  // namespace
