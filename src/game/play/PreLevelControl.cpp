#include "game/play/PreLevelControl.h"

#include "engine/Debug.h"
#include "game/play/LevelControl.h"
#include "game/play/TutorialLink.h"
#include "game/rules/LevelManager.h"
#include "game/play/RaceStart.h"

namespace qv {

void PreLevelControl::start() {
    auto lvl = levelManager().currentLevel;
    if (!lvl) return;
    if (tries && lvl->type != LevelType::Steps) tries->setActive(false);
    if (secretNumberChoice && !LevelControl::isDuelType(lvl->type)) secretNumberChoice->setActive(false);
}

void PreLevelControl::startLevel() {
    if (pressed_) return;
    LevelControl* lc = presenter();
    auto lvl = levelManager().currentLevel;
    if (!lc || !lvl) {
        Debug::logWarning("Start pressed without a level run");
        return;
    }
    pressed_ = true;
    if (!LevelControl::isDuelType(lvl->type) && lc->adContainer) lc->adContainer->setActive(true);
    lc->holdTurns();
    if (TutorialLink* tutorials = TutorialLink::instance(); tutorials && tutorials->levelHasTutorial())
        lc->givePlayerTurn();
    else if (raceStarter)
        raceStarter->play();
    else
        Debug::logWarning("No countdown on this screen");
    GameObject::destroy(gameObject());
}

}  // namespace qv
