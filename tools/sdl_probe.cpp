// Measures the desktop window: time from start to the first drawn frame, and the CPU the window uses
// while the screen stands still. Run under a display (xvfb-run -a sdl_probe) — see docs/frontend.md.
//   sdl_probe [--seconds N] [--window WxH] [--screen static|start] [--log on]
#include <SDL2/SDL.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "frontend/sdl/SdlFrontend.h"
#include "scenes/Game.h"
#include "ui/LayoutGroup.h"
#include "ui/UiSystem.h"
#include "ui/Widgets.h"

namespace {
using Clock = std::chrono::steady_clock;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A screen with nothing moving: panels, labels, icons and buttons without idle loops.
void buildStaticScreen() {
    using namespace qv;
    auto* root = widgets::screenRoot("ProbeScreen");
    auto* title = widgets::label(root, "Title", "QORVEX", 88, true);
    title->gameObject()->rect.setBox(0, 120, 1080, 120);
    auto* card = widgets::panel(root, "Card", palette::panel);
    card->rect.setBox(80, 320, 920, 900);
    for (int i = 0; i < 6; ++i) {
        auto* row = widgets::panel(card, "Row" + std::to_string(i), palette::raised, 20);
        row->rect.setBox(40, 40 + 140.0f * static_cast<float>(i), 840, 110);
        auto* t = widgets::label(row, "Text", "Level " + std::to_string(i + 1) + "  <color=#FFD54A><sprite=2> 3</color>", 44);
        t->halign = HAlign::Left;
        t->gameObject()->rect.stretch(110, 0, 20, 0);
        widgets::icon(row, "Icon", i % 2 ? "lock" : "star", palette::textDim)->gameObject()->rect.setBox(24, 20, 70, 70);
    }
    auto* play = widgets::button(root, "Play", "PLAY", true, 72);
    play->gameObject()->rect.anchorAt(0.5f, 0.75f, 620, 170);
}
}  // namespace

int main(int argc, char** argv) {
    const auto t0 = Clock::now();
    double seconds = 10;
    std::string screen = "static";
    qv::SdlOptions o;
    o.audio = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--screen")) screen = argv[i + 1];
        else if (!std::strcmp(argv[i], "--window")) std::sscanf(argv[i + 1], "%dx%d", &o.windowW, &o.windowH);
        else if (!std::strcmp(argv[i], "--log")) qv::Debug::setEcho(!std::strcmp(argv[i + 1], "on"));
    }
    qv::Application::setPersistentDataPath(std::string(P_tmpdir) + "/qorvex-probe");
    qv::UiSystem::install();
    if (screen == "start") {
        qv::Game::registerScenes();
        qv::SceneManager::loadScene(qv::Game::firstScene());
    } else {
        buildStaticScreen();
    }
    qv::SdlFrontend fe;
    if (!fe.open(o)) {
        std::fprintf(stderr, "sdl_probe: no window (is there a display? try xvfb-run -a)\n");
        return 1;
    }
    const auto opened = Clock::now();
    static std::atomic<double> cpuA{0}, cpuB{0};
    static std::atomic<int64_t> wallA{0}, wallB{0};
    static std::atomic<uint64_t> presentsA{0};
    Clock::time_point firstFrame{};
    fe.onPresent = [&] {
        if (fe.presentCount() != 1) return;
        firstFrame = Clock::now();
        // Let the first frames settle for a second, then measure `seconds` of standing still.
        static double secs;
        secs = seconds;
        static qv::SdlFrontend* self;
        self = &fe;
        SDL_AddTimer(1000, [](Uint32, void*) -> Uint32 {
            cpuA = cpuSeconds();
            wallA = Clock::now().time_since_epoch().count();
            presentsA = self->presentCount();
            return 0;
        }, nullptr);
        SDL_AddTimer(static_cast<Uint32>(1000 + secs * 1000), [](Uint32, void*) -> Uint32 {
            cpuB = cpuSeconds();
            wallB = Clock::now().time_since_epoch().count();
            SDL_Event q{};
            q.type = SDL_QUIT;
            SDL_PushEvent(&q);
            return 0;
        }, nullptr);
    };
    fe.runDesktop();
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const double wall = static_cast<double>(wallB - wallA) * Clock::period::num / Clock::period::den;
    std::printf("screen: %s, window %dx%d\n", screen.c_str(), o.windowW, o.windowH);
    std::printf("start to window open: %.1f ms\n", ms(opened - t0));
    std::printf("start to first drawn frame: %.1f ms\n", ms(firstFrame - t0));
    std::printf("idle over %.1f s: cpu %.3f s = %.2f %%, %llu frames drawn\n", wall, cpuB - cpuA,
                wall > 0 ? 100.0 * (cpuB - cpuA) / wall : 0.0, static_cast<unsigned long long>(fe.presentCount() - presentsA));
    return 0;
}
