#include "scenes/AdBreakScenes.h"

#include "game/meta/AdBreaks.h"
#include "ui/Widgets.h"

namespace qv {

namespace {
GameObject* transit(const std::string& name) {
    auto* root = widgets::screenRoot(name);
    auto* caption = widgets::label(root, "Caption", "Loading\u2026", 44, false, palette::textDim);
    caption->gameObject()->rect.setBox(0, 925, 1080, 70);
    return root;
}
}  // namespace

void buildAdBreakScene(const ScreenContext&) { transit("AdBreak")->addComponent<AdBreak>(); }

void buildAdBreakBetweenLevelsScene(const ScreenContext&) { transit("AdBreakBetweenLevels")->addComponent<AdBreakBetweenLevels>(); }

}  // namespace qv
