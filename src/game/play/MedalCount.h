#pragma once
#include <functional>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "game/rules/LevelEnums.h"

namespace qv {

class Text;

// A medal count on a duel's result card: the player's own, or the opponent's as received in the duel.
class MedalCount : public Component {
public:
    PlayerType player = PlayerType::Player;
    Ref<Text> medalCount;
    // Set by the duel manager: the opponent's medal count. Unset reads as 0.
    static inline std::function<int()> opponentMedals;
    const char* kindName() const override { return "MedalCount"; }

protected:
    void start() override;
};

// The player's medals with the one just won arriving: the old count fades in after 1 s, the new one
// replaces it 0.5 s later (real time, so a paused game still shows it).
class MedalCountDelayed : public Component {
public:
    Ref<Text> count;
    const char* kindName() const override { return "MedalCountDelayed"; }

protected:
    void start() override;

private:
    Task reveal(int medals);
};

}  // namespace qv
