#pragma once
#include "scenes/ScreenContext.h"

namespace qv {

// "Loading": the start-up screen. Its PlayGame signs in and merges the cloud save, then opens "MainMenu".
// Elements: "LoadingScreen" (root), "Title", "Status" (the status line), "Spinner".
void buildLoadingScene(const ScreenContext& ctx);

}  // namespace qv
