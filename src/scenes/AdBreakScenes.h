#pragma once
#include "scenes/ScreenContext.h"

namespace qv {

// "AdBreak" and "AdBreakBetweenLevels": short transit screens that may show an interstitial.
void buildAdBreakScene(const ScreenContext& ctx);
void buildAdBreakBetweenLevelsScene(const ScreenContext& ctx);

}  // namespace qv
