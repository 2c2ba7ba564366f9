#pragma once
#include "scenes/ScreenContext.h"

namespace qv {

// "MultiplayerMenu": online duels. A quick match against a random opponent (the robot stand-in after
// 20 s without one), a friend invitation, the invitation inbox, and the waiting card while a room is made.
void buildMultiplayerMenuScene(const ScreenContext& ctx);

}  // namespace qv
