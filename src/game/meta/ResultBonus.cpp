#include "game/meta/ResultBonus.h"

#include "engine/GameObject.h"
#include "game/meta/AdvertManager.h"
#include "game/play/LevelControl.h"
#include "game/sound/AudioManager.h"
#include "ui/Text.h"

namespace qv {

void Bonus::start() {
    if (!text) text = gameObject()->getComponentInChildren<Text>(true);
    // A video watched on an earlier result screen is not this screen's.
    AdvertManager::AdRewarded = 0;
    if (LevelControl* lc = presenter()) show(lc->run().bonus);
}

void Bonus::update() {
    if (wasSet || AdvertManager::AdRewarded <= 0) return;
    wasSet = true;
    LevelControl* lc = presenter();
    show((lc ? lc->run().bonus : 0) + AdvertManager::AdRewarded);
}

void Bonus::show(int value) {
    if (text) text->setText("+" + std::to_string(value));
    if (row && row->activeSelf() != (value > 0)) row->setActive(value > 0);
}

void ShowEffect::start() {
    if (autoShowAfter >= 0) startCoroutine(showLater());
}

Task ShowEffect::showLater() {
    co_await waitForSeconds(autoShowAfter);
    ShowPartEffect();
}

void ShowEffect::ShowPartEffect() {
    LevelControl* lc = presenter();
    if (!lc || lc->run().bonus <= 0) return;
    AudioManager::PlaySound("Bonus");
    if (effect) effect->setActive(true);
}

}  // namespace qv
