#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

// The result screen's bonus flourish: switched on, with the "Bonus" sound, when the win brought coins.
class ShowEffect : public Component {
public:
    Ref<GameObject> effect;
    // Seconds after start at which the effect shows by itself, for a layout with no animation to bind
    // it to; below 0 it waits for a ShowPartEffect call.
    float autoShowAfter = -1;
    void ShowPartEffect();
    const char* kindName() const override { return "ShowEffect"; }

protected:
    void start() override;

private:
    Task showLater();
};

}  // namespace qv
