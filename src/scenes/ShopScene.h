#pragma once
#include "scenes/ScreenContext.h"

namespace qv {

// "Shop": coin packs for money (sandbox purchases) and ability units for coins.
void buildShopScene(const ScreenContext& ctx);

}  // namespace qv
