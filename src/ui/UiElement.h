#pragma once
#include "engine/Component.h"
#include "ui/DrawList.h"

namespace qv {

// A component that shows something on the canvas or reacts to touch.
// Role bits of the UI components (see Component::roles).
namespace uiRole {
inline constexpr unsigned Element = 1, Layout = 2, Scroll = 4, Group = 8, Selectable = 16;
}

class UiElement : public Component {
public:
    unsigned roles() const override { return uiRole::Element; }
    // Adds what this element shows to the list; `alpha` is the opacity inherited from groups above.
    virtual void draw(DrawList&, const Rect&, float /*alpha*/) const {}
    // Whether a touch on this element's box stops here (is caught by it or what it belongs to).
    bool raycastTarget = true;
    const Rect& worldRect() const { return gameObject()->rect.world; }
    // The element's value for automation trees ("" when it has none).
    virtual std::string valueText() const { return ""; }
};

}  // namespace qv
