// Software rendering of a full 1080 x 1920 canvas (and the default 540 x 960 window) with 300 elements:
// panels with borders, labels, icons, progress bars and buttons, as a busy screen of the game has.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include "engine/Engine.h"
#include "frontend/sdl/SdlRenderer.h"
#include "ui/ProgressBar.h"
#include "ui/UiSystem.h"
#include "ui/Widgets.h"

using namespace qv;

namespace {
const char* kIcons[] = {"star", "coin", "lock", "medal", "clock", "snowflake", "eye", "link", "pin", "trophy"};

// 300 elements: 30 cards of a panel, a label, an icon, a caption, a progress bar and a button (panel + text)
// plus the background and a few headings.
int buildScreen() {
    Engine::reset();
    UiSystem::install();
    auto* root = widgets::screenRoot("Bench");
    int n = 1;
    for (int i = 0; i < 3; ++i) {
        auto* h = widgets::label(root, "Heading" + std::to_string(i), "Section " + std::to_string(i + 1), 64, true);
        h->gameObject()->rect.setBox(40, 20 + 630.0f * i, 1000, 70);
        ++n;
    }
    for (int c = 0; c < 30; ++c) {
        auto* card = widgets::panel(root, "Card" + std::to_string(c), c % 3 ? palette::panel : palette::raised);
        card->rect.setBox(40 + 520.0f * (c % 2), 100 + 126.0f * (c / 2), 480, 116);
        auto* t = widgets::label(card, "Name", "Level " + std::to_string(c + 1), 44, true);
        t->halign = HAlign::Left;
        t->gameObject()->rect.setBox(96, 8, 240, 56);
        auto* cap = widgets::label(card, "Caption", "<color=#FFD54A>" + std::to_string(c * 37 % 1000) + "</color> points", 34, false, palette::textDim);
        cap->halign = HAlign::Left;
        cap->gameObject()->rect.setBox(96, 60, 240, 44);
        widgets::icon(card, "Icon", kIcons[c % 10], palette::stars)->gameObject()->rect.setBox(18, 28, 60, 60);
        auto* bar = GameObject::create("Bar", card)->addComponent<ProgressBar>();
        bar->gameObject()->rect.setBox(96, 100, 240, 10);
        bar->value = (c % 10) / 10.0f;
        auto* b = widgets::button(card, "Go", "GO", c % 2 == 0, 40);
        b->gameObject()->rect.setBox(350, 24, 110, 70);
        n += 8;  // card, name, caption, icon, bar, button panel, button text, + one below
        auto* badge = widgets::panel(card, "Badge", palette::danger, 14);
        badge->rect.setBox(440, 6, 28, 28);
    }
    for (int i = 0; n < 300; ++i, ++n) {
        auto* dot = widgets::panel(root, "Dot" + std::to_string(i), palette::accent, 8);
        dot->rect.setBox(40 + 20.0f * (i % 50), 1880 - 20.0f * (i / 50), 14, 14);
    }
    Engine::get().frame(16667);
    Engine::get().frame(16667);
    return n;
}

struct Target {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<SdlRenderer> painter;
    Target(int w, int h) {
        TTF_Init();
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = SDL_CreateSoftwareRenderer(surface);
        painter = std::make_unique<SdlRenderer>(renderer, SpriteTable::builtIn(), surface);
    }
    ~Target() {
        painter.reset();
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
        TTF_Quit();
    }
    void frame(const DrawList& dl) {
        const CanvasTransform t = CanvasTransform::fit(surface->w, surface->h);
        painter->clear(dl, t, surface->w, surface->h, Color::rgb(0x080C1C));
        painter->paint(dl, t);
        SDL_RenderFlush(renderer);
    }
};

// Redrawing a screen whose texts, icons and masks are cached: the cost of every redraw.
void BM_PaintCanvas(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = w * 16 / 9;
    const int elements = buildScreen();
    DrawList dl;
    UiSystem::buildDrawList(dl);
    Target t(w, h);
    t.frame(dl);
    for (auto _ : state) t.frame(dl);
    state.counters["elements"] = elements;
    state.counters["commands"] = static_cast<double>(dl.cmds.size());
}
BENCHMARK(BM_PaintCanvas)->Arg(1080)->Arg(540)->Unit(benchmark::kMillisecond);

// The first paint of a screen: every text, icon and mask is made.
void BM_PaintCanvasCold(benchmark::State& state) {
    buildScreen();
    DrawList dl;
    UiSystem::buildDrawList(dl);
    Target t(1080, 1920);
    for (auto _ : state) {
        t.painter->dropTextures();
        t.frame(dl);
    }
}
BENCHMARK(BM_PaintCanvasCold)->Unit(benchmark::kMillisecond);

// What the desktop loop does every frame before deciding whether to redraw.
void BM_DrawListAndFingerprint(benchmark::State& state) {
    buildScreen();
    DrawList dl;
    for (auto _ : state) {
        UiSystem::buildDrawList(dl);
        benchmark::DoNotOptimize(UiSystem::fingerprint(dl));
    }
}
BENCHMARK(BM_DrawListAndFingerprint)->Unit(benchmark::kMicrosecond);
}  // namespace
namespace {
// The same redraw split by kind of command (the background still painted): where the time goes.
void BM_PaintOneKind(benchmark::State& state) {
    static const char* names[] = {"rects", "icons", "text"};
    buildScreen();
    DrawList all, dl;
    UiSystem::buildDrawList(all);
    dl.cmds.push_back(all.cmds.front());
    for (size_t i = 1; i < all.cmds.size(); ++i)
        if (all.cmds[i].kind == state.range(0)) dl.cmds.push_back(all.cmds[i]);
    Target t(1080, 1920);
    t.frame(dl);
    for (auto _ : state) t.frame(dl);
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_PaintOneKind)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
}  // namespace
