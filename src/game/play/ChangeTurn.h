#pragma once
#include "engine/Component.h"
#include "game/play/LevelPart.h"

namespace qv {

// The ends of the turn banners: the player's banner gives the player the turn, the opponent's banner
// gives it to the opponent.
class ChangeTurn : public LevelPart {
public:
    using LevelPart::LevelPart;
    void playerTurn();
    void aiTurn();
    const char* kindName() const override { return "ChangeTurn"; }
};

}  // namespace qv
