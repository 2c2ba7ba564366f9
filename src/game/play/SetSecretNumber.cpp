#include "game/play/SetSecretNumber.h"

#include "game/rules/GameUtils.h"
#include "game/rules/LevelManager.h"
#include "ui/Text.h"

namespace qv {

void SetSecretNumber::start() {
    if (!secretNumberText) secretNumberText = getComponent<Text>();
}

void SetSecretNumber::update() {
    auto lvl = LevelManager::currentLevel;
    if (!secretNumberText || !lvl || lvl->playerNumber.empty()) return;
    secretNumberText->setText(GameUtils::convertNumberListToString(lvl->playerNumber));
}

}  // namespace qv
