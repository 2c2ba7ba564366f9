#pragma once
#include "engine/Component.h"

namespace qv {

// The ends of the turn banners: the player's banner gives the player the turn, the opponent's banner
// gives it to the opponent.
class ChangeTurn : public Component {
public:
    void playerTurn();
    void aiTurn();
    const char* kindName() const override { return "ChangeTurn"; }
};

}  // namespace qv
