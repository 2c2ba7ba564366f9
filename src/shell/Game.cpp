/*
 * Connects the shell at start-up: services are installed first, then scene names are tied to their
 * builder functions. firstScene() must return one of the names registered here, and start()
 * prepares the profile before registering inspection.
 */
#include "shell/Game.h"

#include "engine/SceneManager.h"
#include "scenes/LevelsMenuScene.h"
#include "scenes/StartScene.h"
#include "scenes/level/LevelScreen.h"
#include "shell/Boot.h"
#include "shell/ShellServices.h"

namespace qv {

void Game::registerScenes() {
    ShellServices::install();
    SceneManager::registerScene("Start", buildStartScene);
    SceneManager::registerScene("LevelScene", buildLevelScene);
    SceneManager::registerScene("PuzzleScene", buildPuzzleScene);
    SceneManager::registerScene("LevelsMenu", buildLevelsMenuScene);
    SceneManager::registerScene("LoadingLevel", buildLoadingLevelScene);
}

void Game::start() {
    Boot::prepareProfile();
    Boot::registerInspection();
}

std::string Game::firstScene() { return "Start"; }

}  // namespace qv
