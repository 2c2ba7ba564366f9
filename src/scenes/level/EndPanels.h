#pragma once
#include "engine/GameObject.h"

namespace qv::endpanels {

// The result cards the level controller creates under "Panel" at the end of a run: a card over a dimmed
// screen with the result, score, stars, bonus or medals, and the way on (Restart, Home, Next).
GameObject* success(GameObject* parent);
GameObject* failed(GameObject* parent);
GameObject* failedPuzzle(GameObject* parent);
GameObject* pvpSuccess(GameObject* parent);
GameObject* pvpFailed(GameObject* parent);

}  // namespace qv::endpanels
