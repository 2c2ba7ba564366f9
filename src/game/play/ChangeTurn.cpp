#include "game/play/ChangeTurn.h"

#include "game/play/LevelControl.h"

namespace qv {

void ChangeTurn::playerTurn() {
    if (LevelControl* lc = presenter()) lc->playerTurnBannerEnded();
}

void ChangeTurn::aiTurn() {
    if (LevelControl* lc = presenter()) lc->aiTurnBannerEnded();
}

}  // namespace qv
