#pragma once
#include "scenes/ScreenContext.h"

namespace qv {

// "Start", the screen the game opens on: the advert controller asks for consent to personalised
// adverts (the first time), starts the advertising client and opens "LandingPage".
void buildStartScene(const ScreenContext& ctx);

}  // namespace qv
