#include "online/TurnTimeOut.h"

#include "game/rules/LevelControl.h"

namespace qv {

void TurnTimeOut::update() {
    LevelControl* lc = LevelControl::instance();
    if (!lc || !lc->run().levelStarted || lc->run().alreadyFinished || lc->run().changingTurns) return;
    if (!LevelControl::duelIsConnected() && !LevelControl::duelIsRobot()) return;
    // turnTimesUp takes the turn away at once (playerTurn -1) and the next turn refills the clock.
    if (lc->run().playerTurn == 0 && lc->run().time == 0) lc->turnTimesUp();
}

}  // namespace qv
