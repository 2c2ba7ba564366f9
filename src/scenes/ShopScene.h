#pragma once

namespace qv {

// "Shop": coin packs for money (sandbox purchases) and ability units for coins.
void buildShopScene();

}  // namespace qv
