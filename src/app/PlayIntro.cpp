#include "app/PlayIntro.h"

#include <algorithm>

#include "engine/Input.h"
#include "engine/Time.h"
#include "ui/CanvasGroup.h"

namespace qv {

namespace {
float easeOutBack(float t) {
    const float c = 1.70158f, u = t - 1;
    return 1 + (c + 1) * u * u * u + c * u * u;
}
}  // namespace

void PlayIntro::start() {
    group_ = getComponent<CanvasGroup>();
    if (!group_) group_ = gameObject()->addComponent<CanvasGroup>();
    pose();
}

void PlayIntro::pose() {
    for (size_t i = 0; i < blocks.size(); ++i) {
        GameObject* b = blocks[i].get();
        if (!b) continue;
        const float local = (t_ - kBlockStart - kBlockStep * static_cast<float>(i)) / kBlockTime;
        const float k = std::clamp(local, 0.0f, 1.0f);
        b->setActive(local > 0);
        const float s = 0.2f + 0.8f * easeOutBack(k);
        b->rect.localScale = {s, s};
        b->rect.anchoredShift = {0, -120 * (1 - k)};
    }
    if (GameObject* tg = tagline.get()) tg->setActive(t_ > kBlockStart + kBlockStep * blocks.size() + 0.2f);
    if (group_) group_->alpha = t_ <= kHold ? 1 : std::max(0.0f, 1 - (t_ - kHold) / kFade);
}

void PlayIntro::update() {
    if (finished_) return;
    // The key that opened the screen's first frame is not a skip.
    if (started_ && Input::anyKeyDown()) {
        finish();
        return;
    }
    started_ = true;
    t_ += Time::unscaledDeltaTime();
    pose();
    if (t_ >= kHold + kFade) finish();
}

void PlayIntro::finish() {
    if (finished_) return;
    finished_ = true;
    gameObject()->setActive(false);
    onFinished.invoke();
}

}  // namespace qv
