/*
 * Animates an object between hidden and shown by moving one progress value, t_, up or down each
 * frame. show() and hide() choose the direction, update() advances it, and apply() turns it into
 * opacity, scale and shift. The finish methods set the final state, restore the neutral pose and
 * then notify listeners.
 */
#include "ui/UIView.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "ui/CanvasGroup.h"

namespace qv {

void UIView::awake() {
    group_ = gameObject()->getComponent<CanvasGroup>();
    if (!group_) group_ = gameObject()->addComponent<CanvasGroup>();
    // The state starts as Shown, so an object that begins inactive needs correcting.
    if (!gameObject()->activeSelf()) state_ = State::Hidden, t_ = 0;
}

void UIView::apply(Anim a, float t) {
    auto& rt = gameObject()->rect;
    const float e = 1 - (1 - t) * (1 - t);
    // All three are reset first, so switching between different show and hide styles midway leaves
    // nothing behind from the other one.
    group_->alpha = 1;
    rt.localScale = {1, 1};
    rt.anchoredShift = {0, 0};
    switch (a) {
        case Anim::None: break;
        case Anim::Fade: group_->alpha = e; break;
        case Anim::Scale:
            // At t = 0.5, e is 0.75: opacity is already capped at 1 and the scale is 0.9.
            group_->alpha = std::min(1.0f, e * 1.5f);
            rt.localScale = {0.6f + 0.4f * e, 0.6f + 0.4f * e};
            break;
        case Anim::SlideUp: rt.anchoredShift.y = (1 - e) * 1920; break;
        case Anim::SlideDown: rt.anchoredShift.y = -(1 - e) * 1920; break;
        case Anim::SlideLeft: rt.anchoredShift.x = (1 - e) * 1080; break;
        case Anim::SlideRight: rt.anchoredShift.x = -(1 - e) * 1080; break;
    }
}

void UIView::show(bool instant) {
    if (!group_) group_ = gameObject()->getComponent<CanvasGroup>();
    if (!group_) group_ = gameObject()->addComponent<CanvasGroup>();
    gameObject()->setActive(true);
    shownFor_ = 0;
    if (instant || showAnim == Anim::None || showDuration <= 0) {
        t_ = 1;
        finishShow();
        return;
    }
    // Interrupting a hide continues from its current progress instead of starting over.
    if (state_ != State::Hiding) t_ = 0;
    state_ = State::Showing;
    apply(showAnim, t_);
}

void UIView::setShown(GameObject* o, bool on) {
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

void UIView::hide(bool instant) {
    if (state_ == State::Hidden && !gameObject()->activeSelf()) return;
    if (!group_) group_ = gameObject()->addComponent<CanvasGroup>();
    // An object under an inactive parent is hidden at once, without animation.
    if (instant || hideAnim == Anim::None || hideDuration <= 0 || !gameObject()->activeInHierarchy()) {
        t_ = 0;
        finishHide();
        return;
    }
    // t_ is kept, so hiding during a show runs back from the point reached.
    state_ = State::Hiding;
}

void UIView::finishShow() {
    state_ = State::Shown;
    apply(Anim::None, 1);
    onShowEnd.invoke();
}

void UIView::finishHide() {
    state_ = State::Hidden;
    // Restores full opacity and size, so a later plain setActive(true) does not bring back a faded
    // or shifted object.
    apply(Anim::None, 1);
    gameObject()->setActive(false);
    onHideEnd.invoke();
}

void UIView::update() {
    const float dt = Time::unscaledDeltaTime();
    switch (state_) {
        case State::Showing:
            t_ = std::min(1.0f, t_ + dt / showDuration);
            apply(showAnim, t_);
            if (t_ >= 1) finishShow();
            break;
        case State::Hiding:
            t_ = std::max(0.0f, t_ - dt / std::max(0.001f, hideDuration));
            apply(hideAnim, t_);
            if (t_ <= 0) finishHide();
            break;
        case State::Shown:
            if (autoHideAfter > 0) {
                // Time counts only once fully shown; show() resets it.
                shownFor_ += dt;
                if (shownFor_ >= autoHideAfter) hide();
            }
            break;
        case State::Hidden: break;
    }
}

}  // namespace qv
