#pragma once

namespace qv {

// "Start", the screen the game opens on: the advert controller asks for consent to personalised
// adverts (the first time), starts the advertising client and opens "LandingPage".
void buildStartScene();

}  // namespace qv
