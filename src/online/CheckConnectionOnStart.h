#pragma once
#include "engine/Component.h"

namespace qv {

// On the duel screen: with neither a connected person nor the robot stand-in there is no match to play,
// so the player is told and sent back to the duel menu.
class CheckConnectionOnStart : public Component {
public:
    static void matchCanceled();
    const char* kindName() const override { return "CheckConnectionOnStart"; }

protected:
    void start() override;
};

}  // namespace qv
