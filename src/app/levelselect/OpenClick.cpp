#include "app/levelselect/OpenClick.h"

#include "app/levelselect/ShowStarsLevel.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "online/MultiPlayerManager.h"
#include "game/rules/LevelManager.h"
#include "game/rules/PuzzleList.h"
#include "game/sound/AudioManager.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "ui/Text.h"

namespace qv {

namespace {
// A campaign level or puzzle is never against the robot, even after a robot duel left before its end.
void endRobotFlag() {
    if (MultiPlayerManager* m = MultiPlayerManager::instance()) m->isRobot_ = false;
}

void openRun(const std::string& scene) {
    PreviousSceneLoader::get()->sceneToLoad = scene;
    // The between-levels advert break leads on to "LoadingLevel" once it exists.
    SceneManager::loadScene(SceneManager::hasScene("AdBreakBetweenLevels") ? "AdBreakBetweenLevels" : "LoadingLevel");
}
}  // namespace

int OpenClick::number() const { return tileNumber(gameObject()->getComponentInChildren<Text>()); }

void OpenClick::StartGame() {
    const int n = number();
    if (n < 0 || n >= static_cast<int>(LevelManager::levels.size())) {
        Debug::log("Level tile without a level number");
        return;
    }
    endRobotFlag();
    PreviousSceneLoader::get()->AddCurrentSceneToLoadedScenes();
    AudioManager::StopSound("BGMenus");
    AudioManager::PlaySound("MenuClick");
    LevelManager::nextLevel(n);
    LevelManager::lastKnown = LevelKind::Normal;
    openRun("LevelScene");
}

void OpenClick::StartPuzzle() {
    const int k = number();
    if (k < 1 || !PuzzleList::getPuzzleNumber(k)) {
        Debug::log("Puzzle tile without a puzzle");
        return;
    }
    endRobotFlag();
    PreviousSceneLoader::get()->AddCurrentSceneToLoadedScenes();
    AudioManager::PlaySound("MenuClick");
    AudioManager::StopSound("BGMenus");
    LevelManager::SetPuzzle(k);
    LevelManager::lastKnown = LevelKind::Puzzle;
    openRun("PuzzleScene");
}

}  // namespace qv
