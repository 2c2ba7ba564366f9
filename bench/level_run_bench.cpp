// A whole LEVEL2 run (time trial) in-process and headless: the level screen, START, the countdown, the
// secret typed and checked, on to the success panel. Reports the time per run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "frontend/headless/RecordingAudioOut.h"
#include "platform/AudioOut.h"
#include "game/profile/Player.h"
#include "game/rules/DuelLink.h"
#include "game/rules/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "game/rules/PuzzleList.h"
#include "scenes/Game.h"
#include "ui/UiSystem.h"

using namespace qv;

namespace {

constexpr int64_t kFrameUs = 16667;

void frame() { Engine::get().frame(kFrameUs); }

bool tap(const std::string& name) { return UiSystem::tapElement(GameObject::find(name)); }

// Frames until `done`, at most `limit`; the frames used.
template <class F>
int framesUntil(F done, int limit) {
    int n = 0;
    while (!done() && n < limit) {
        frame();
        ++n;
    }
    return n;
}

// One run from a fresh engine; the frames it took, or -1 when it did not reach the success panel.
int playLevelTwo(uint64_t seed) {
    Engine::reset();
    LevelManager::reset();
    PuzzleList::clear();
    DuelLink::setInstance(nullptr);
    Time::setTimeScale(1);
    Random::seed(seed);
    Prefs::setInt("TutorialStatus", 0);  // the countdown, not the tutorial
    UiSystem::install();
    Game::registerScenes();
    auto* p = GameObject::create("Player");
    auto* player = p->addComponent<Player>();
    player->SetupPlayer();
    GameObject::dontDestroyOnLoad(p);
    LevelManager::initializeLevels();
    LevelManager::nextLevel(2);
    LevelManager::lastKnown = LevelKind::Normal;
    SceneManager::loadScene("LevelScene");
    int frames = framesUntil([] { return false; }, 32);  // the pre-level card settles

    LevelControl* c = LevelControl::instance();
    if (!c || !tap("Start")) return -1;
    frames += framesUntil([c] { return c->run().levelStarted; }, 600);
    for (int d : LevelManager::currentLevel->secretNumber) {
        tap("N" + std::to_string(d));
        frame();
        ++frames;
    }
    if (!tap("Check")) return -1;
    frames += framesUntil([c] { return c->run().alreadyFinished; }, 600);
    frames += framesUntil([] { return GameObject::find("SuccessPanel") != nullptr; }, 600);
    return GameObject::find("SuccessPanel") ? frames : -1;
}

void BM_LevelTwoRun(benchmark::State& state) {
    auto audio = std::make_shared<RecordingAudioOut>();
    AudioOut::setInstance(audio);
    uint64_t seed = 1;
    int64_t frames = 0;
    for (auto _ : state) {
        const int n = playLevelTwo(seed++);
        if (n < 0) {
            state.SkipWithError("the run did not reach the success panel");
            break;
        }
        frames += n;
        audio->takeRequested();
    }
    state.counters["frames/run"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    Engine::reset();
    AudioOut::setInstance(nullptr);
}
BENCHMARK(BM_LevelTwoRun)->Unit(benchmark::kMillisecond);

}  // namespace
