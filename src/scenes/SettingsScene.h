#pragma once
#include "scenes/ScreenContext.h"

namespace qv {

// "Settings": the four volume sliders, the music button, the tutorial switch, the advert consent entry
// and the outside pages (privacy policy, credits).
void buildSettingsScene(const ScreenContext& ctx);

}  // namespace qv
