#include "game/meta/Bonus.h"

#include "game/meta/AdmobAdsManager.h"
#include "engine/GameObject.h"
#include "game/rules/LevelControl.h"
#include "ui/Text.h"

namespace qv {

void Bonus::start() {
    if (!text) text = gameObject()->getComponentInChildren<Text>(true);
    // A video watched on an earlier result screen is not this screen's.
    AdmobAdsManager::AdRewarded = 0;
    if (LevelControl* lc = LevelControl::instance()) show(lc->run().bonus);
}

void Bonus::update() {
    if (wasSet || AdmobAdsManager::AdRewarded <= 0) return;
    wasSet = true;
    LevelControl* lc = LevelControl::instance();
    show((lc ? lc->run().bonus : 0) + AdmobAdsManager::AdRewarded);
}

void Bonus::show(int value) {
    if (text) text->setText("+" + std::to_string(value));
    if (row && row->activeSelf() != (value > 0)) row->setActive(value > 0);
}

}  // namespace qv
