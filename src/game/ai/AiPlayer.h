#pragma once
#include <array>
#include <string>

#include "game/profile/Player.h"
#include "game/rules/LevelEnums.h"

namespace qv {

// The computer side of a duel. A Player by kind, but never the profile and uses none of its data.
class AiPlayer : public Player {
public:
    Difficulty difficulty = Difficulty::Easy;
    int superMode = 0;
    bool isAi() const override { return true; }
    void SetDifficulty(Difficulty dif) { difficulty = dif; }
    // The solver's turn at the player's number: guess text, correct count, misplaced count.
    std::array<std::string, 3> playTurn();
    const char* kindName() const override { return "AiPlayer"; }
};

}  // namespace qv
