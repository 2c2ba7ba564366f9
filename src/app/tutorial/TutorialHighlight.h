#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"

namespace qv {

// The marker a highlight step puts on an element: a pulsing ring drawn over it. It lives on a layer
// above the screen and follows the element's box, so layout groups the element sits in are not disturbed
// and it never catches a touch.
class TutorialHighlight : public Component {
public:
    Ref<GameObject> target;
    float pad = 14;

    // A ring following `target`, on the screen's tutorial layer (made on first use).
    static GameObject* ring(GameObject* target);
    const char* kindName() const override { return "TutorialHighlight"; }

protected:
    void lateUpdate() override;

private:
    float phase_ = 0;
};

}  // namespace qv
