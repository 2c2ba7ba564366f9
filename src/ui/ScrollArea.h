#pragma once
#include "ui/UiElement.h"

namespace qv {

// A clipped viewport over a taller content child. verticalNormalizedPosition is 1 at the top, 0 at the bottom.
class ScrollArea : public UiElement {
public:
    GameObject* content = nullptr;
    unsigned roles() const override { return uiRole::Element | uiRole::Scroll; }
    float verticalNormalizedPosition = 1;
    // Moves the view by `dy` canvas units (positive: towards the bottom of the content).
    void scrollBy(float dy);
    // Recomputes the layout of the content at once (its size may have changed this frame).
    void forceLayout();
    float contentHeight() const;
    float overflow() const;  // content height beyond the viewport, 0 when it all fits
    // Places the content for the current position; called by the layout pass.
    void placeContent();
    const char* kindName() const override { return "ScrollArea"; }
    std::string valueText() const override;
};

}  // namespace qv
