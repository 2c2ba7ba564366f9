#pragma once
#include "engine/Component.h"

namespace qv {

// The duel screen's turn clock: when it reaches 0 on the player's own turn, the turn passes on
// (LevelControl::turnTimesUp, which tells a person's device "TTO").
class TurnTimeOut : public Component {
public:
    const char* kindName() const override { return "TurnTimeOut"; }

protected:
    void update() override;
};

}  // namespace qv
