#include "game/play/SetScore.h"

#include "engine/GameObject.h"
#include "game/profile/Player.h"
#include "ui/Text.h"

namespace qv {

void SetScore::update() {
    if (!scoreText) scoreText = gameObject()->getComponentInChildren<Text>(true);
    if (Player* pl = Player::instance(); pl && scoreText) scoreText->setText(std::to_string(pl->score));
}

}  // namespace qv
