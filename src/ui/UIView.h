#pragma once
#include "engine/Event.h"
#include "ui/UiElement.h"

namespace qv {

class CanvasGroup;

// The UI kit's animated show and hide of an element, with end notifications. Runs on real time, so it
// keeps moving while the game is paused. A view can hide itself a set time after it has shown.
class UIView : public Component {
public:
    enum class Anim { None, Fade, Scale, SlideUp, SlideDown, SlideLeft, SlideRight };
    Anim showAnim = Anim::Scale;
    Anim hideAnim = Anim::Fade;
    float showDuration = 0.2f;
    float hideDuration = 0.15f;
    float autoHideAfter = 0;  // seconds after the show ends; 0 keeps it up
    Event<> onShowEnd;
    Event<> onHideEnd;

    void show(bool instant = false);
    void hide(bool instant = false);
    // Shows or hides `o` with its view's animation when it has a view, else switches it on or off.
    static void setShown(GameObject* o, bool on);
    bool isVisible() const { return state_ == State::Showing || state_ == State::Shown; }
    bool isAnimating() const { return state_ == State::Showing || state_ == State::Hiding; }
    const char* kindName() const override { return "UIView"; }

protected:
    void awake() override;
    void update() override;

private:
    enum class State { Hidden, Showing, Shown, Hiding };
    void apply(Anim a, float t);  // t: 0 hidden .. 1 shown
    void finishShow();
    void finishHide();
    State state_ = State::Shown;
    float t_ = 1, shownFor_ = 0;
    CanvasGroup* group_ = nullptr;
};

}  // namespace qv
