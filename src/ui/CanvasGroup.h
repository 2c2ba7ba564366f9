#pragma once
#include "ui/UiElement.h"

namespace qv {

// Fades a whole subtree and can make it ignore touches.
class CanvasGroup : public Component {
public:
    float alpha = 1;
    unsigned roles() const override { return uiRole::Group; }
    bool interactable = true;
    bool blocksRaycasts = true;
    const char* kindName() const override { return "CanvasGroup"; }
};

}  // namespace qv
