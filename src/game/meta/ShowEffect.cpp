#include "game/meta/ShowEffect.h"

#include "engine/GameObject.h"
#include "game/rules/LevelControl.h"
#include "game/sound/AudioManager.h"

namespace qv {

void ShowEffect::start() {
    if (autoShowAfter >= 0) startCoroutine(showLater());
}

Task ShowEffect::showLater() {
    co_await waitForSeconds(autoShowAfter);
    ShowPartEffect();
}

void ShowEffect::ShowPartEffect() {
    LevelControl* lc = LevelControl::instance();
    if (!lc || lc->run().bonus <= 0) return;
    AudioManager::PlaySound("Bonus");
    if (effect) effect->setActive(true);
}

}  // namespace qv
