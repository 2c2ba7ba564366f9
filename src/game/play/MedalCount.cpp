#include "game/play/MedalCount.h"

#include "engine/GameObject.h"
#include "game/profile/Player.h"
#include "ui/Text.h"

namespace qv {

void MedalCount::start() {
    if (!medalCount) medalCount = gameObject()->getComponentInChildren<Text>(true);
    if (!medalCount) return;
    int n = 0;
    if (player == PlayerType::Player) {
        if (Player* pl = Player::instance()) n = pl->medals;
    } else if (opponentMedals) {
        n = opponentMedals();
    }
    medalCount->setText(std::to_string(n));
}

void MedalCountDelayed::start() {
    if (!count) count = gameObject()->getComponentInChildren<Text>(true);
    Player* pl = Player::instance();
    if (!count || !pl) return;
    count->setText(std::to_string(pl->medals - 1));
    count->color = count->color.withAlpha(0);
    startCoroutine(reveal(pl->medals));
}

Task MedalCountDelayed::reveal(int medals) {
    co_await waitForSecondsRealtime(1);
    if (count) count->color.a = 255;
    co_await waitForSecondsRealtime(0.5);
    if (count) count->setText(std::to_string(medals));
}

}  // namespace qv
