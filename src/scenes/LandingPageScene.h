#pragma once

namespace qv {

// "LandingPage": the intro, then the title; a key or touch goes on towards the main menu.
void buildLandingPageScene();

}  // namespace qv
