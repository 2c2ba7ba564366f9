#pragma once
#include "engine/Component.h"
#include "engine/RectTransform.h"

namespace qv {

// Moves an effect visual from where it was made to a point on the canvas (ease-out), then holds it there.
class EffectFlight : public Component {
public:
    float delay = 0.2f;     // seconds before it sets off
    float duration = 0.6f;  // seconds on the way

    // Sets the destination: a point in canvas units for the visual's centre.
    void flyTo(Vec2 canvasPoint);
    bool hasTarget() const { return hasTarget_; }
    Vec2 target() const { return target_; }
    const char* kindName() const override { return "EffectFlight"; }

protected:
    void update() override;

private:
    Vec2 target_, from_;
    bool hasTarget_ = false, placed_ = false;
    float age_ = 0;
};

}  // namespace qv
