#pragma once

namespace qv {

// "LevelsMenu": the campaign levels and the puzzles as tiles in two tabs.
void buildLevelsMenuScene();
// "LoadingLevel": the short screen that loads a level screen in the background.
void buildLoadingLevelScene();

}  // namespace qv
