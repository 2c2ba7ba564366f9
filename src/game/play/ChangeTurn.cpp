#include "game/play/ChangeTurn.h"

#include "game/rules/LevelControl.h"

namespace qv {

void ChangeTurn::playerTurn() {
    if (LevelControl* lc = LevelControl::instance()) lc->playerTurnBannerEnded();
}

void ChangeTurn::aiTurn() {
    if (LevelControl* lc = LevelControl::instance()) lc->aiTurnBannerEnded();
}

}  // namespace qv
