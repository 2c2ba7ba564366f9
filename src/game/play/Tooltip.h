#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"

namespace qv {

// A tip that shows for two seconds of game time (ability buttons explain themselves with it).
class Tooltip : public Component {
public:
    static constexpr float kShowSeconds = 2.0f;
    Ref<GameObject> tooltip;  // the element to show; this component's own element when empty

    void abilityTooltip();
    const char* kindName() const override { return "Tooltip"; }

private:
    Task hideTooltip(Ref<GameObject> element);
};

}  // namespace qv
