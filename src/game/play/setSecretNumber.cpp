#include "game/play/setSecretNumber.h"

#include "game/rules/GameUtils.h"
#include "game/rules/LevelManager.h"
#include "ui/Text.h"

namespace qv {

void setSecretNumber::start() {
    if (!secretNumberText) secretNumberText = getComponent<Text>();
}

void setSecretNumber::update() {
    auto lvl = LevelManager::currentLevel;
    if (!secretNumberText || !lvl || lvl->playerNumber.empty()) return;
    secretNumberText->setText(GameUtils::covertNumberListToString(lvl->playerNumber));
}

}  // namespace qv
