#include "app/navigation/LoadLevel.h"

#include "engine/Debug.h"
#include "game/sound/AudioManager.h"
#include "app/navigation/LevelNavigation.h"
#include "app/navigation/PreviousSceneLoader.h"

namespace qv {

void LoadLevel::start() {
    AudioManager::StopSound("BGMenus");
    PreviousSceneLoader* loader = PreviousSceneLoader::instance();
    const std::string scene = loader ? loader->sceneToLoad : std::string();
    if (scene.empty() || !SceneManager::hasScene(scene)) {
        // Nothing sensible to load: never leave the player on a loading screen for good.
        Debug::log("LoadingLevel: no screen to load (\"" + scene + "\"); going home");
        SceneManager::loadScene(LevelNavigation::homeScene());
        return;
    }
    operation = SceneManager::loadSceneAsync(scene);
    startCoroutine(waitForLoad());
}

Task LoadLevel::waitForLoad() {
    while (operation && !operation->isDone) co_await nextFrame();
}

}  // namespace qv
