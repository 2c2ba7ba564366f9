#include "game/play/ShowStars.h"

#include <algorithm>

#include "game/rules/LevelControl.h"
#include "ui/UIView.h"

namespace qv {

void ShowStars::start() {
    for (auto& s : stars)
        if (s) s->setActive(false);
    LevelControl* lc = LevelControl::instance();
    const int n = std::clamp(lc ? lc->run().stars : 0, 0, static_cast<int>(stars.size()));
    if (n > 0) startCoroutine(popIn(n));
}

Task ShowStars::popIn(int n) {
    for (int i = 0; i < n; ++i) {
        co_await waitForSecondsRealtime(interval);
        GameObject* s = stars[static_cast<size_t>(i)].get();
        if (!s) continue;
        if (auto* v = s->getComponent<UIView>())
            v->show();
        else
            s->setActive(true);
    }
}

}  // namespace qv
