#pragma once
#include <string>

#include "game/rules/RunState.h"

namespace qv {

// Sends the "LevelFinished" analytics event for the current level's run ("Success" or "Failed").
void GameFinishedAnalyticsEvent(const std::string& result, const RunState& run);

}  // namespace qv
