#include "engine/RectTransform.h"

namespace qv {

Rect RectTransform::resolveUnscaled(const Rect& p) const {
    const float x0 = p.x + p.w * anchorMin.x + offsetMin.x + anchoredShift.x;
    const float y0 = p.y + p.h * anchorMin.y + offsetMin.y + anchoredShift.y;
    const float x1 = p.x + p.w * anchorMax.x + offsetMax.x + anchoredShift.x;
    const float y1 = p.y + p.h * anchorMax.y + offsetMax.y + anchoredShift.y;
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect RectTransform::resolve(const Rect& p) const {
    const float x0 = p.x + p.w * anchorMin.x + offsetMin.x + anchoredShift.x;
    const float y0 = p.y + p.h * anchorMin.y + offsetMin.y + anchoredShift.y;
    const float x1 = p.x + p.w * anchorMax.x + offsetMax.x + anchoredShift.x;
    const float y1 = p.y + p.h * anchorMax.y + offsetMax.y + anchoredShift.y;
    Rect r{x0, y0, x1 - x0, y1 - y0};
    if (localScale.x != 1 || localScale.y != 1) {
        const float px = r.x + r.w * pivot.x, py = r.y + r.h * pivot.y;
        r = {px - (px - r.x) * localScale.x, py - (py - r.y) * localScale.y, r.w * localScale.x, r.h * localScale.y};
    }
    return r;
}

}  // namespace qv
