#include "game/play/Tooltip.h"

namespace qv {

void Tooltip::abilityTooltip() {
    GameObject* el = tooltip ? tooltip.get() : gameObject();
    el->setActive(true);
    // Each call has its own timer; the first to run out hides the tip.
    startCoroutine(hideTooltip(Ref<GameObject>(el)));
}

Task Tooltip::hideTooltip(Ref<GameObject> element) {
    co_await waitForSeconds(kShowSeconds);
    if (element) element->setActive(false);
}

}  // namespace qv
