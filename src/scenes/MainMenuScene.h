#pragma once
#include "scenes/ScreenContext.h"

namespace qv {

// "MainMenu": the logo, PLAY, and round buttons to the shop, settings, help, support and the game
// service's leaderboards, medals and achievements; coins, medals and score along the top.
void buildMainMenuScene(const ScreenContext& ctx);

}  // namespace qv
