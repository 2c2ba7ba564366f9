#include "shell/Game.h"

#include "engine/SceneManager.h"
#include "scenes/StartScene.h"
#include "scenes/level/LevelScreen.h"
#include "shell/ShellServices.h"

namespace qv {

void Game::registerScenes() {
    ShellServices::install();
    SceneManager::registerScene("Start", buildStartScene);
    SceneManager::registerScene("LevelScene", buildLevelScene);
    SceneManager::registerScene("PuzzleScene", buildPuzzleScene);
}

std::string Game::firstScene() { return "Start"; }

}  // namespace qv
