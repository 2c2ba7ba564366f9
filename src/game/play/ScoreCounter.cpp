#include "game/play/ScoreCounter.h"

#include <algorithm>

#include "game/rules/LevelControl.h"
#include "ui/Text.h"

namespace qv {

void ScoreCounter::start() {
    if (!text) text = gameObject()->getComponentInChildren<Text>(true);
    LevelControl* lc = LevelControl::instance();
    target = lc ? lc->score : 0;
    if (highscore) highscore->setActive(lc && lc->highscore);
    if (text) text->setText(std::to_string(cur));
}

void ScoreCounter::fixedUpdate() {
    if (cur >= target) return;
    cur = std::clamp(cur + kStep, 0, target);
    if (text) text->setText(std::to_string(cur));
}

}  // namespace qv
