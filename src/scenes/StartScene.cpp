#include "scenes/StartScene.h"

#include "game/meta/AdvertManager.h"
#include "engine/SceneManager.h"
#include "scenes/MenuChrome.h"
#include "app/DisableMultiTouch.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "ui/Widgets.h"

namespace qv {

void buildStartScene(const ScreenContext& ctx) {
    ctx.navigation();
    auto* root = widgets::screenRoot("StartScreen");
    root->addComponent<DisableMultiTouch>();
    // Above the consent card: the logo, so the first thing a player sees is the game's.
    menu::logo(root, 60, 330);
    if (AdvertManager::instance()) {
        // Back on the first screen later in a run (a fallback of screens opened without a history): the
        // controller has done its start-up already, so go on to the menu.
        SceneManager::loadScene(SceneManager::hasScene("MainMenu") ? "MainMenu" : AdvertManager::kLandingScene);
        return;
    }
    AdvertManager::get();
}

}  // namespace qv
