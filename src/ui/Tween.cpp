/*
 * Runs timed animations from one shared list. add() appends a record with its callback, and
 * update() advances the records by the frame time, hands them their progress and drops the
 * finished ones. The scale and shake helpers are add() calls whose callbacks write the target's
 * local scale.
 */
#include "ui/Tween.h"

#include <algorithm>
#include <cmath>

#include "engine/Time.h"

namespace qv {

namespace {
struct TweenRec {
    Tweens::Id id;
    Ref<GameObject> owner;
    float duration, elapsed = 0;
    std::function<void(float)> apply;
    std::function<void()> done;
    bool eased = true;
};
std::vector<TweenRec>& list() {
    static std::vector<TweenRec> v;
    return v;
}
Tweens::Id nextId = 0;
float easeOut(float t) { return 1 - (1 - t) * (1 - t); }
}  // namespace

Tweens::Id Tweens::add(GameObject* owner, float duration, std::function<void(float)> apply, std::function<void()> onComplete) {
    // Negative durations are clamped away because update() uses -1 to mark a record for removal.
    list().push_back({++nextId, Ref<GameObject>(owner), std::max(0.0f, duration), 0, std::move(apply), std::move(onComplete)});
    return nextId;
}

Tweens::Id Tweens::scale(GameObject* obj, Vec2 to, float duration) {
    Ref<GameObject> ref(obj);
    const Vec2 from = obj->rect.localScale;
    return add(obj, duration, [ref, from, to](float t) {
        if (ref) ref->rect.localScale = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
    });
}

Tweens::Id Tweens::shakeScale(GameObject* obj, float duration, float strength, int vibrato, float randomness, bool fadeOut) {
    Ref<GameObject> ref(obj);
    const Vec2 base = obj->rect.localScale;
    const float swings = static_cast<float>(std::max(1, vibrato));
    const float skew = std::clamp(randomness, 0.0f, 180.0f) / 180.0f;
    const Id id = add(obj, duration, [=](float t) {
        if (!ref) return;
        const float amp = strength * (fadeOut ? 1 - t : 1);
        const float ph = t * swings * 3.14159265f;
        // With strength 0.2, vibrato 10, randomness 90 and fadeOut, t = 0.05 gives amp 0.19 and ph
        // of pi/2: x grows by 0.19 while y, a quarter turn ahead, is back at its base.
        ref->rect.localScale = {base.x + amp * std::sin(ph), base.y + amp * std::sin(ph + skew * 3.14159265f)};
    }, [ref, base] {
        if (ref) ref->rect.localScale = base;
    });
    // add() has just appended this record, so back() is the shake; it takes linear progress.
    list().back().eased = false;
    return id;
}

void Tweens::kill(GameObject* obj) {
    // Killed tweens do not run their completion callback, so a killed shake does not return to its
    // base scale.
    std::erase_if(list(), [obj](const TweenRec& r) { return r.owner.get() == obj; });
}
void Tweens::killAll() { list().clear(); }

size_t Tweens::active() { return list().size(); }

void Tweens::update() {
    auto& v = list();
    if (v.empty()) return;
    const float dt = Time::deltaTime();
    // Callbacks may add tweens; walk by index over the ones present at the start.
    const size_t n = v.size();
    std::vector<std::function<void()>> finished;
    for (size_t i = 0; i < n; ++i) {
        auto& r = v[i];
        if (!r.owner) {
            r.duration = -1;
            continue;
        }
        r.elapsed += dt;
        const float t = r.duration <= 0 ? 1 : std::min(1.0f, r.elapsed / r.duration);
        // At a quarter of the time, the eased progress is 1 - 0.75 * 0.75 = 0.4375.
        r.apply(r.eased ? easeOut(t) : t);
        if (t >= 1) {
            if (r.done) finished.push_back(std::move(r.done));
            r.duration = -1;
        }
    }
    std::erase_if(v, [](const TweenRec& r) { return r.duration < 0; });
    // Completions wait until the list has been swept, so adding or killing tweens in them does not
    // disturb the walk.
    for (auto& f : finished) f();
}

}  // namespace qv
