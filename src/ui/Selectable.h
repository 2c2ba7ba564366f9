#pragma once
#include "engine/Event.h"
#include "ui/UiElement.h"

namespace qv {

// Something a touch can operate. A non-interactable one ignores touches and is drawn faded.
class Selectable : public UiElement {
public:
    bool interactable = true;
    unsigned roles() const override { return uiRole::Element | uiRole::Selectable; }
    // Whether this and every group above it let touches through.
    bool isInteractable() const;
    // A touch went down and up at `p` (canvas units). Returns whether it did anything.
    virtual bool press(Vec2 p) = 0;
    // A touch moved to `p` while held on this element (sliders follow it).
    virtual void drag(Vec2) {}
    const char* kindName() const override { return "Selectable"; }
};

// A push button with a click notification.
class Button : public Selectable {
public:
    Event<> onClick;
    bool press(Vec2) override;
    const char* kindName() const override { return "Button"; }
};

}  // namespace qv
