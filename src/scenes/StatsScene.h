#pragma once
#include "scenes/ScreenContext.h"
#include <string>

namespace qv {

// "Stats": the player's own numbers per mode (played, won, win %, streaks, average guesses of a win, best
// time) and the distribution of wins by number of guesses, the last game's bar highlighted.
void buildStatsScene(const ScreenContext& ctx);

// The caption a mode's tab carries ("TIME TRIAL" for "TimeTrial").
std::string statsModeCaption(const std::string& mode);

}  // namespace qv
