#pragma once
#include "scenes/ScreenContext.h"

namespace qv {

// "LandingPage": the intro, then the title; a key or touch goes on towards the main menu.
void buildLandingPageScene(const ScreenContext& ctx);

}  // namespace qv
