#include "game/play/ChangeTurn.h"

#include "game/rules/LevelControl.h"

namespace qv {

void ChangeTurn::playerTurn() {
    if (LevelControl* lc = LevelControl::c.get()) lc->playerTurnBannerEnded();
}

void ChangeTurn::aiTurn() {
    if (LevelControl* lc = LevelControl::c.get()) lc->aiTurnBannerEnded();
}

}  // namespace qv
