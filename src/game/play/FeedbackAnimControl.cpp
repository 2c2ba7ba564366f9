#include "game/play/FeedbackAnimControl.h"

#include "engine/GameObject.h"
#include "game/play/LevelControl.h"
#include "ui/UIView.h"

namespace qv {

void FeedbackAnimControl::play(bool stars) {
    stopAllCoroutines();  // the timeline is the only sequence this component runs
    gameObject()->setActive(true);
    UIView::setShown(fb.get(), true);
    startCoroutine(timeline(stars));
}

Task FeedbackAnimControl::timeline(bool stars) {
    playing_ = true;
    showTrail(true);
    co_await waitForSecondsRealtime(kStarsAt - kTrailsAt);
    ShowStarsEffect(stars);
    co_await waitForSecondsRealtime(kAvatarAt - kStarsAt);
    HideWaitingAvatar();
    co_await waitForSecondsRealtime(kRunOutAt - kAvatarAt);
    showTrail(false);
    ShowStarsEffect(false);
    runOutAnim();
    co_await waitForSecondsRealtime(kEndAt - kRunOutAt);
    endAnim();
    playing_ = false;
}

void FeedbackAnimControl::showTrail(bool show) {
    UIView::setShown(upTrail.get(), show);
    UIView::setShown(downtrail.get(), show);
}

void FeedbackAnimControl::ShowStarsEffect(bool show) { UIView::setShown(starsEffect.get(), show); }

void FeedbackAnimControl::HideWaitingAvatar() {
    if (!waitingAvatar) return;
    // A frozen player keeps seeing the opponent waiting.
    LevelControl* c = presenter();
    if (LevelControl::duelIsConnected() && c && c->run().playerFrozen) return;
    waitingAvatar->setActive(false);
}

void FeedbackAnimControl::runOutAnim() { UIView::setShown(fb.get(), false); }

void FeedbackAnimControl::endAnim() {}

}  // namespace qv
