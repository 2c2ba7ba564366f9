#pragma once
#include <functional>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "game/play/LevelPart.h"

namespace qv {

class RaceStart;

// The pre-level card: shows the rows the level needs and opens play from its start button.
class PreLevelControl : public LevelPart {
public:
    using LevelPart::LevelPart;
    // The tries row (shown for Steps levels) and the secret-number chooser (shown in duels).
    Ref<GameObject> tries, secretNumberChoice;
    // The countdown the start button runs.
    Ref<RaceStart> raceStarter;

    // The start button: nobody may act, then the countdown, or the player's turn at once in a level
    // with a tutorial; the card goes away.
    void startLevel();
    const char* kindName() const override { return "PreLevelControl"; }

protected:
    void start() override;

private:
    bool pressed_ = false;
};

}  // namespace qv
