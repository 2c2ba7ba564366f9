/*
 * Writes the current level's secret number into the label once, at start; without label or level
 * nothing happens.
 */
#include "board/HiddenNumber.h"

#include "rules/GameUtils.h"
#include "rules/LevelManager.h"
#include "ui/Text.h"

namespace qv {

void HiddenNumber::start() {
    if (!label) label = getComponent<Text>();
    auto lvl = LevelManager::currentLevel;
    if (label && lvl) label->setText(GameUtils::covertNumberListToString(lvl->secretNumber));
}

}  // namespace qv
