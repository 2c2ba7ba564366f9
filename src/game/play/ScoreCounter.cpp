#include "game/play/ScoreCounter.h"

#include <algorithm>

#include "game/rules/LevelControl.h"
#include "ui/Text.h"

namespace qv {

void ScoreCounter::start() {
    if (!text) text = gameObject()->getComponentInChildren<Text>(true);
    LevelControl* lc = LevelControl::instance();
    target = lc ? lc->run().score : 0;
    best_ = lc && lc->run().highscore;
    if (highscore) highscore->setActive(false);
    if (text) text->setText(std::to_string(cur));
    showBadgeAtTheEnd();
}

void ScoreCounter::fixedUpdate() {
    if (cur >= target) return;
    cur = std::clamp(cur + kStep, 0, target);
    if (text) text->setText(std::to_string(cur));
    showBadgeAtTheEnd();
}

// "NEW BEST!" belongs to the figure on show, so it comes when the count stops on the new best.
void ScoreCounter::showBadgeAtTheEnd() {
    if (best_ && cur >= target && highscore && !highscore->activeSelf()) highscore->setActive(true);
}

}  // namespace qv
