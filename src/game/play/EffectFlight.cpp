#include "game/play/EffectFlight.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/Time.h"

namespace qv {

void EffectFlight::flyTo(Vec2 canvasPoint) {
    target_ = canvasPoint;
    hasTarget_ = true;
}

void EffectFlight::update() {
    auto& rt = gameObject()->rect;
    if (!placed_) {
        // The first layout has not run yet: there is no start point to fly from.
        if (rt.world.w <= 0) return;
        from_ = rt.world.center() - rt.anchoredShift;
        placed_ = true;
    }
    if (!hasTarget_) return;
    age_ += Time::deltaTime();
    const float t = std::clamp((age_ - delay) / std::max(duration, 0.01f), 0.0f, 1.0f);
    const float e = 1 - (1 - t) * (1 - t);
    rt.anchoredShift = (target_ - from_) * e;
}

}  // namespace qv
