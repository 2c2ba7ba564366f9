/*
 * Draws a pulsing ring round an element from a separate root object. ring builds the image and
 * sets the target once. After that, lateUpdate copies the target's world box and sets the colours
 * again each time it runs.
 */
#include "app/tutorial/TutorialHighlight.h"

#include <cmath>

#include "engine/Engine.h"
#include "engine/Time.h"
#include "ui/Image.h"

namespace qv {

namespace {
constexpr int kLayerOrder = 900;  // over the screen, under the notifications

GameObject* layer() {
    for (auto& r : Engine::get().roots())
        if (r->name == "TutorialLayer" && !r->isDontDestroyOnLoad()) return r.get();
    auto* o = GameObject::create("TutorialLayer");
    o->sortingOrder = kLayerOrder;
    return o;
}
}  // namespace

GameObject* TutorialHighlight::ring(GameObject* target) {
    auto* o = GameObject::create("Highlight_" + (target ? target->name : std::string("?")), layer());
    auto* img = o->addComponent<Image>();
    img->shape = Image::Shape::Rounded;
    img->color = palette::accent.withAlpha(0.12f);
    img->borderColor = palette::accent;
    img->borderWidth = 8;
    img->radius = 32;
    img->raycastTarget = false;
    auto* h = o->addComponent<TutorialHighlight>();
    h->target = target;
    // Run once by hand so the ring has its place and colours from the start.
    h->lateUpdate();
    return o;
}

void TutorialHighlight::lateUpdate() {
    auto* img = getComponent<Image>();
    if (!img) return;
    // A target that is gone, inactive or without width only makes the ring transparent; it can
    // reappear, and Tutorial destroys it.
    const bool shown = target && target->activeInHierarchy() && target->rect.world.w > 0;
    if (shown) {
        const Rect& w = target->rect.world;
        gameObject()->rect.setBox(w.x - pad, w.y - pad, w.w + 2 * pad, w.h + 2 * pad);
    }
    // Real time: the game is paused while a step waits, the marker still breathes.
    phase_ += Time::unscaledDeltaTime();
    // Opacity swings between 0.55 and 1, one pulse taking about 1.57 seconds (2π / 4).
    const float a = shown ? 0.775f + 0.225f * std::sin(phase_ * 4.0f) : 0.0f;
    img->borderColor = palette::accent.withAlpha(a);
    img->color = palette::accent.withAlpha(shown ? 0.12f : 0.0f);
}

}  // namespace qv
