#include "game/play/HiddenNumber.h"

#include "game/rules/GameUtils.h"
#include "game/rules/LevelManager.h"
#include "ui/Text.h"

namespace qv {

void HiddenNumber::start() {
    if (!label) label = getComponent<Text>();
    auto lvl = LevelManager::currentLevel;
    if (label && lvl) label->setText(GameUtils::convertNumberListToString(lvl->secretNumber));
}

}  // namespace qv
