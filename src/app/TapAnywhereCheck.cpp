#include "app/TapAnywhereCheck.h"

#include "engine/Input.h"
#include "engine/SceneManager.h"
#include "game/sound/AudioManager.h"

namespace qv {

std::string TapAnywhereCheck::nextScene() {
    if (SceneManager::hasScene("Loading") && SceneManager::hasScene("AdBreak")) return "AdBreak";
    if (SceneManager::hasScene("Loading")) return "Loading";
    return "MainMenu";
}

void TapAnywhereCheck::update() {
    if (!animFinished || leaving_ || !Input::anyKeyDown()) return;
    leaving_ = true;
    AudioManager::PlaySound(source);
    startCoroutine(leave());
}

Task TapAnywhereCheck::leave() {
    co_await waitForSecondsRealtime(kDelay);
    SceneManager::loadScene(nextScene());
}

}  // namespace qv
