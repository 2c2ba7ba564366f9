/*
 * Flips a stored on/off state on press and draws it as a pill with a sliding knob.
 */
#include "ui/Toggle.h"

namespace qv {

void Toggle::setIsOn(bool v, bool notify) {
    if (v == on_) return;
    on_ = v;
    // The new state is stored first, so listeners calling isOn() already see it.
    if (notify) onValueChanged.invoke(on_);
}

bool Toggle::press(Vec2) {
    setIsOn(!on_);
    return true;
}

void Toggle::draw(DrawList& dl, const Rect& r, float alpha) const {
    // A pill-shaped switch at the right end of the element.
    const float h = std::min(r.h, 72.0f), w = h * 1.8f;
    const Rect track{r.x + r.w - w, r.y + (r.h - h) / 2, w, h};
    auto& t = dl.add(DrawCmd::Rect, track);
    t.color = (on_ ? onColor : palette::raised).withAlpha(alpha);
    t.radius = h / 2;
    t.borderColor = palette::border.withAlpha(alpha);
    t.borderWidth = 2;
    // Leaves a margin of 6 on each side: a 72-high track is 129.6 wide, its knob is 60, and the
    // knob starts at 6 or 63.6.
    const float k = h - 12;
    auto& knob = dl.add(DrawCmd::Rect, {on_ ? track.x + w - k - 6 : track.x + 6, track.y + 6, k, k});
    knob.color = palette::text.withAlpha(alpha);
    knob.radius = k / 2;
}

}  // namespace qv
