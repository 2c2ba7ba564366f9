#include "shell/Game.h"

#include "engine/SceneManager.h"
#include "scenes/StartScene.h"
#include "scenes/level/LevelScreen.h"

namespace qv {

void Game::registerScenes() {
    SceneManager::registerScene("Start", buildStartScene);
    SceneManager::registerScene("LevelScene", buildLevelScene);
    SceneManager::registerScene("PuzzleScene", buildPuzzleScene);
}

std::string Game::firstScene() { return "Start"; }

}  // namespace qv
