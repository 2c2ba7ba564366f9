#pragma once

namespace qv {

// "AdBreak" and "AdBreakBetweenLevels": short transit screens that may show an interstitial.
void buildAdBreakScene();
void buildAdBreakBetweenLevelsScene();

}  // namespace qv
