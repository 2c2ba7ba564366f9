/*
 * Shows the player's own number, read again each frame so one set after start still appears; until
 * then the text stays.
 */
#include "board/setSecretNumber.h"

#include "rules/GameUtils.h"
#include "rules/LevelManager.h"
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
