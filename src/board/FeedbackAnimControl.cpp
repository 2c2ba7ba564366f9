/*
 * Plays a fixed timeline of feedback effects: trails, then stars, then the waiting avatar goes,
 * then everything runs out. play() drops a timeline still running and starts afresh, so a second
 * call begins again from the trails. Effects that were not assigned are skipped.
 */
#include "board/FeedbackAnimControl.h"

#include "engine/GameObject.h"
#include "rules/LevelControl.h"
#include "ui/UIView.h"

namespace qv {

namespace {
// A UIView is asked to show or hide itself; switching the object off directly is only for objects
// without one.
void showObj(GameObject* o, bool on) {
    if (!o) return;
    if (auto* v = o->getComponent<UIView>()) {
        if (on)
            v->show();
        else
            v->hide();
    } else {
        o->setActive(on);
    }
}
}  // namespace

void FeedbackAnimControl::play(bool stars) {
    stopAllCoroutines();  // the timeline is the only sequence this component runs
    gameObject()->setActive(true);
    showObj(fb.get(), true);
    startCoroutine(timeline(stars));
}

Task FeedbackAnimControl::timeline(bool stars) {
    playing_ = true;
    showTrail(true);
    // The k...At constants are moments on one clock, so each wait is the difference between two
    // neighbours. Waits use real time and ignore game time scaling.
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
    showObj(upTrail.get(), show);
    showObj(downtrail.get(), show);
}

void FeedbackAnimControl::ShowStarsEffect(bool show) { showObj(starsEffect.get(), show); }

void FeedbackAnimControl::HideWaitingAvatar() {
    if (!waitingAvatar) return;
    // A frozen player keeps seeing the opponent waiting.
    LevelControl* c = LevelControl::c.get();
    if (LevelControl::duelIsConnected() && c && c->playerFrozen) return;
    waitingAvatar->setActive(false);
}

void FeedbackAnimControl::runOutAnim() { showObj(fb.get(), false); }

void FeedbackAnimControl::endAnim() {}

}  // namespace qv
