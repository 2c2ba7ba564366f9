#pragma once
#include <functional>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "ui/Color.h"

namespace qv {

// Colour, scale and scale-shake tweens on game time. A tween whose target is destroyed just ends.
class Tweens {
public:
    using Id = int;
    // Moves `target->color` to `to` over `duration` seconds (target: an Image or a Text).
    template <class T>
    static Id color(T* target, Color to, float duration) {
        Ref<T> ref(target);
        const Color from = target->color;
        return add(target->gameObject(), duration, [ref, from, to](float t) {
            if (ref) ref->color = Color::lerp(from, to, t);
        });
    }
    static Id scale(GameObject* obj, Vec2 to, float duration);
    // Shakes the scale around its current value: `strength` is the largest change, `vibrato` the
    // number of swings; with fadeOut the swings die down.
    static Id shakeScale(GameObject* obj, float duration, float strength = 0.2f, int vibrato = 10,
                         float randomness = 90, bool fadeOut = true);
    static void kill(GameObject* obj);
    static void killAll();
    static size_t active();
    // Advances every tween; the UI calls it once a frame.
    static void update();
    // Adds a tween that calls `apply` with eased progress 0..1; `onComplete` runs at the end.
    static Id add(GameObject* owner, float duration, std::function<void(float)> apply, std::function<void()> onComplete = {});
};

}  // namespace qv
