/*
 * Decides whether touches get through to an element, and makes a button press raise its click
 * event.
 */
#include "ui/Selectable.h"

#include "engine/GameObject.h"
#include "ui/CanvasGroup.h"

namespace qv {

bool Selectable::isInteractable() const {
    if (!interactable || !isActiveAndEnabled()) return false;
    // The walk starts at the element's own object, so a group there counts too.
    for (const GameObject* o = gameObject(); o; o = o->parent())
        if (auto* g = o->getComponent<CanvasGroup>(); g && (!g->interactable || !g->blocksRaycasts)) return false;
    return true;
}

bool Button::press(Vec2) {
    onClick.invoke();
    return true;
}

}  // namespace qv
