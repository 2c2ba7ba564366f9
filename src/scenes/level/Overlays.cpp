#include "scenes/level/LevelScreen.h"

namespace qv {

// Filled in by the level overlays: pre-level panel, countdown, banners, effects, end panels.
void buildLevelOverlays(LevelScreen&) {}

}  // namespace qv
