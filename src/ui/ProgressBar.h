/*
 * Declares a bar whose fields the owner sets directly; each draw reads them afresh.
 */
#pragma once
#include "ui/UiElement.h"

namespace qv {

// A horizontal bar filled to `value` (0..1).
class ProgressBar : public UiElement {
public:
    // Not clamped when set: draw() limits it, valueText() prints it raw.
    float value = 0;
    Color fillColor = palette::accent;
    Color backColor = palette::raised;
    float radius = 16;
    void draw(DrawList& dl, const Rect& r, float alpha) const override;
    const char* kindName() const override { return "ProgressBar"; }
    std::string valueText() const override;
};

}  // namespace qv
