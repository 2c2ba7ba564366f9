#include "app/navigation/InGameMenu.h"

#include "engine/Input.h"
#include "engine/Time.h"
#include "game/play/LevelControl.h"
#include "app/navigation/LevelNavigation.h"

namespace qv {

void InGameMenu::toggleMenu() {
    if (isShown)
        hideMenu();
    else
        showMenu();
}

void InGameMenu::showMenu() {
    if (isShown || !menu) return;
    isShown = true;
    savedScale_ = Time::timeScale();
    Time::setTimeScale(0);
    menu->setActive(true);
}

void InGameMenu::hideMenu() {
    if (!isShown) return;
    isShown = false;
    if (menu) menu->setActive(false);
    // Back to the speed the game had: the tutorial may have been holding it at 0.
    Time::setTimeScale(savedScale_);
}

void InGameMenu::concede() {
    LevelControl* lc = presenter();
    hideMenu();
    if (lc && !lc->run().alreadyFinished) lc->concedeMatch();
}

void InGameMenu::home() {
    hideMenu();
    LevelNavigation::home();
}

void InGameMenu::update() {
    if (!Input::backPressed()) return;
    if (GameObject* over = cover.get(); over && over->activeInHierarchy()) {
        GameObject::destroy(over);
        cover = {};
        return;
    }
    LevelControl* lc = presenter();
    if (lc && lc->run().levelStarted) toggleMenu();
}

void InGameMenu::onDestroy() {
    if (isShown) Time::setTimeScale(savedScale_);
}

}  // namespace qv
