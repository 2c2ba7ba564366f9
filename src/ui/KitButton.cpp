#include "ui/KitButton.h"

#include <cmath>

#include "engine/GameObject.h"
#include "engine/Time.h"

namespace qv {

void KitButton::onEnable() {
    if (idleLoop && interactable) idle_ = true;
}

// The loop flag is usually set just after the button is made, when onEnable has already run.
void KitButton::start() {
    if (idleLoop && interactable) idle_ = true;
}

void KitButton::startIdle() {
    idle_ = true;
    phase_ = 0;
}

void KitButton::stopIdle() {
    idle_ = false;
    gameObject()->rect.localScale = {1, 1};
}

void KitButton::setKitEnabled(bool on) {
    interactable = on;
    if (on && idleLoop) startIdle();
    if (!on) stopIdle();
}

void KitButton::update() {
    if (!idle_) return;
    phase_ += Time::unscaledDeltaTime();
    const float s = 1 + 0.035f * std::sin(phase_ * 3.9f);
    gameObject()->rect.localScale = {s, s};
}

}  // namespace qv
