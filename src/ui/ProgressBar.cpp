/*
 * Draws a rounded background bar and, for a value above zero, a fill of the same height over it.
 */
#include "ui/ProgressBar.h"

#include <algorithm>
#include <sstream>

namespace qv {

void ProgressBar::draw(DrawList& dl, const Rect& r, float alpha) const {
    auto& bg = dl.add(DrawCmd::Rect, r);
    bg.color = backColor.withAlpha(backColor.a / 255.0f * alpha);
    bg.radius = std::min(radius, r.h / 2);
    const float v = std::clamp(value, 0.0f, 1.0f);
    if (v <= 0) return;
    // The fill is at least two radii wide so its ends stay round: a 200 x 20 bar at 0.05 gets 20,
    // not 10.
    auto& fill = dl.add(DrawCmd::Rect, {r.x, r.y, std::max(r.w * v, std::min(r.w, 2 * bg.radius)), r.h});
    fill.color = fillColor.withAlpha(fillColor.a / 255.0f * alpha);
    fill.radius = bg.radius;
}

std::string ProgressBar::valueText() const {
    std::ostringstream os;
    os << value;
    return os.str();
}

}  // namespace qv
