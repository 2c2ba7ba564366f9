#include "ui/ScrollArea.h"

#include <algorithm>
#include <sstream>

#include "engine/GameObject.h"
#include "ui/UiSystem.h"

namespace qv {

float ScrollArea::contentHeight() const {
    if (!content) return 0;
    auto& rt = content->rect;
    // Content is laid out from the top of the viewport; its height is what its own box says.
    return rt.local.h;
}

float ScrollArea::overflow() const { return std::max(0.0f, contentHeight() - gameObject()->rect.local.h); }

void ScrollArea::scrollBy(float dy) {
    const float o = overflow();
    if (o <= 0) {
        verticalNormalizedPosition = 1;
        return;
    }
    // A drag is in canvas units; the content moves in the area's own (unscaled) units.
    const float s = gameObject()->rect.worldScale();
    verticalNormalizedPosition = std::clamp(verticalNormalizedPosition - dy / (s > 0 ? s : 1) / o, 0.0f, 1.0f);
}

void ScrollArea::placeContent() {
    if (!content) return;
    verticalNormalizedPosition = std::clamp(verticalNormalizedPosition, 0.0f, 1.0f);
    content->rect.anchoredShift.y = -overflow() * (1 - verticalNormalizedPosition);
}

void ScrollArea::forceLayout() { UiSystem::layout(gameObject()); }

std::string ScrollArea::valueText() const {
    std::ostringstream os;
    os << verticalNormalizedPosition;
    return os.str();
}

}  // namespace qv
