#include "app/navigation/LoadLevel.h"

#include "engine/Debug.h"
#include "game/sound/AudioManager.h"
#include "scenes/Game.h"
#include "app/navigation/PreviousSceneLoader.h"

namespace qv {

void LoadLevel::start() {
    AudioManager::StopSound("BGMenus");
    PreviousSceneLoader* loader = PreviousSceneLoader::instance.get();
    const std::string scene = loader ? loader->sceneToLoad : std::string();
    if (scene.empty() || !SceneManager::hasScene(scene)) {
        // Nothing sensible to load: never leave the player on a loading screen for good.
        Debug::log("LoadingLevel: no screen to load (\"" + scene + "\"); going home");
        SceneManager::loadScene(SceneManager::hasScene("MainMenu") ? "MainMenu" : Game::firstScene());
        return;
    }
    operation = SceneManager::loadSceneAsync(scene);
    startCoroutine(waitForLoad());
}

Task LoadLevel::waitForLoad() {
    while (operation && !operation->isDone) co_await nextFrame();
}

}  // namespace qv
