#include "shell/Game.h"

#include "engine/SceneManager.h"
#include "scenes/StartScene.h"

namespace qv {

void Game::registerScenes() { SceneManager::registerScene("Start", buildStartScene); }

std::string Game::firstScene() { return "Start"; }

}  // namespace qv
