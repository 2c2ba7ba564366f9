#pragma once
#include "scenes/ScreenContext.h"

namespace qv {

// "LevelsMenu": the campaign levels and the puzzles as tiles in two tabs.
void buildLevelsMenuScene(const ScreenContext& ctx);
// "LoadingLevel": the short screen that loads a level screen in the background.
void buildLoadingLevelScene(const ScreenContext& ctx);

}  // namespace qv
