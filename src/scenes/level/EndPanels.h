#pragma once
#include "engine/GameObject.h"

namespace qv {
class LevelControl;
}

namespace qv::endpanels {

// The result cards the level controller creates under "Panel" at the end of a run: a card over a dimmed
// screen with the result, score, stars, bonus or medals, and the way on (Restart, Home, Next).
GameObject* success(GameObject* parent, LevelControl* presenter);  // its stars and score are the run's
GameObject* failed(GameObject* parent);
GameObject* failedPuzzle(GameObject* parent);
GameObject* pvpSuccess(GameObject* parent, LevelControl* presenter);
GameObject* pvpFailed(GameObject* parent);
// The daily challenge's cards (success and failed pick them on its screen): the result, the share marks,
// the day's board, REVIEW, SHARE and HOME.

// The review of the run over the level screen ("ReviewOverlay"; its lines are `Review/Lines/Line`).
GameObject* review(GameObject* parent);

}  // namespace qv::endpanels
