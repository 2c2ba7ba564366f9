#include "online/Timer.h"

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Time.h"
#include "game/rules/LevelControl.h"
#include "app/navigation/ButtonClickHandle.h"
#include "ui/Text.h"

namespace qv {

// Whole seconds, the fraction dropped toward zero: a small negative value shows 0.
void Timer::showTime() {
    if (timeCounter) timeCounter->setText(std::to_string(static_cast<int>(time)));
}

void Timer::start() { showTime(); }

void Timer::update() {
    LevelControl* lc = LevelControl::c.get();
    if (lc && lc->disconnected) {
        if (stopped_) return;
        stopped_ = true;
        if (pre) GameObject::destroy(pre.get());
        Debug::log("Countdown stopped");
        return;
    }
    if (time >= 0) {
        time -= Time::deltaTime();
        showTime();
        return;
    }
    if (matchStarted) return;
    matchStarted = true;
    Debug::log(std::string("Match Starting ") + (handler ? handler->name() : std::string("(no handler)")));
    if (handler)
        handler->StartMultiplayerMatch(pre.get());
    else
        Debug::logWarning("Pre-match countdown without a button handler");
}

}  // namespace qv
