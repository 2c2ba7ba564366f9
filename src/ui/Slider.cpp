/*
 * Maps a horizontal touch position to a value and draws that value as track, fill and knob.
 * press() and drag() share one path into setValue(), which alone changes the stored value and
 * notifies. Drawing and dragging leave the same half-knob inset at each end, so the two agree.
 */
#include "ui/Slider.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace qv {

void Slider::setValue(float v, bool notify) {
    // Ordering the bounds lets minValue exceed maxValue for a reversed slider.
    v = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
    if (wholeNumbers) v = std::round(v);
    if (v == value_) return;
    value_ = v;
    if (notify) onValueChanged.invoke(value_);
}

bool Slider::press(Vec2 p) {
    drag(p);
    return true;
}

void Slider::drag(Vec2 p) {
    const Rect& r = worldRect();
    const float knob = r.h;
    const float usable = std::max(1.0f, r.w - knob);
    // On a 400 x 40 box, a touch 200 from the left gives (200 - 20) / 360 = 0.5.
    const float t = std::clamp((p.x - r.x - knob / 2) / usable, 0.0f, 1.0f);
    setValue(minValue + (maxValue - minValue) * t);
}

void Slider::draw(DrawList& dl, const Rect& r, float alpha) const {
    const float span = maxValue - minValue;
    // Equal bounds would divide by zero, so the knob rests at the left.
    const float t = span != 0 ? (value_ - minValue) / span : 0;
    const float knob = r.h, th = std::max(8.0f, r.h * 0.25f);
    const Rect track{r.x + knob / 2, r.y + (r.h - th) / 2, r.w - knob, th};
    auto& bg = dl.add(DrawCmd::Rect, track);
    bg.color = palette::raised.withAlpha(alpha);
    bg.radius = th / 2;
    auto& fill = dl.add(DrawCmd::Rect, {track.x, track.y, track.w * t, th});
    fill.color = palette::accent.withAlpha(alpha);
    fill.radius = th / 2;
    auto& k = dl.add(DrawCmd::Rect, {r.x + (r.w - knob) * t, r.y, knob, knob});
    k.color = palette::text.withAlpha(alpha);
    k.radius = knob / 2;
}

std::string Slider::valueText() const {
    std::ostringstream os;
    os << value_;
    return os.str();
}

}  // namespace qv
