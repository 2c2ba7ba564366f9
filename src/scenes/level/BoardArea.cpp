#include "scenes/level/LevelScreen.h"

namespace qv {

// Filled in by the board: blocks, number pad and check button.
void buildBoardAndNumpad(LevelScreen&) {}
void buildHistoryArea(LevelScreen&) {}

}  // namespace qv
