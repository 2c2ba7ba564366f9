#include "game/play/ResultCard.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "game/profile/Player.h"
#include "game/rules/DuelLink.h"
#include "game/play/LevelControl.h"
#include "ui/Text.h"
#include "ui/UIView.h"

namespace qv {

void ShowStars::start() {
    for (auto& s : stars)
        if (s) s->setActive(false);
    LevelControl* lc = presenter();
    const int n = std::clamp(lc ? lc->run().stars : 0, 0, static_cast<int>(stars.size()));
    if (n > 0) startCoroutine(popIn(n));
}

Task ShowStars::popIn(int n) {
    for (int i = 0; i < n; ++i) {
        co_await waitForSecondsRealtime(interval);
        GameObject* s = stars[static_cast<size_t>(i)].get();
        if (!s) continue;
        if (auto* v = s->getComponent<UIView>())
            v->show();
        else
            s->setActive(true);
    }
}

void ScoreCounter::start() {
    if (!text) text = gameObject()->getComponentInChildren<Text>(true);
    LevelControl* lc = presenter();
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

void MedalCount::start() {
    if (!medalCount) medalCount = gameObject()->getComponentInChildren<Text>(true);
    if (!medalCount) return;
    int n = 0;
    if (player == PlayerType::Player) {
        if (Player* pl = Player::instance()) n = pl->medals();
    } else if (DuelLink* duel = DuelLink::instance()) {
        n = duel->opponentMedals();
    }
    medalCount->setText(std::to_string(n));
}

void MedalCountDelayed::start() {
    if (!count) count = gameObject()->getComponentInChildren<Text>(true);
    Player* pl = Player::instance();
    if (!count || !pl) return;
    count->setText(std::to_string(pl->medals() - 1));
    count->color = count->color.withAlpha(0);
    startCoroutine(reveal(pl->medals()));
}

Task MedalCountDelayed::reveal(int medals) {
    co_await waitForSecondsRealtime(1);
    if (count) count->color.a = 255;
    co_await waitForSecondsRealtime(0.5);
    if (count) count->setText(std::to_string(medals));
}

}  // namespace qv
