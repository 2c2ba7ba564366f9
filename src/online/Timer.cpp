/*
 * Counts time down frame by frame and starts the match once it falls below zero. A disconnect is
 * checked first, so it freezes the count and removes the panel instead.
 */
#include "online/Timer.h"

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Time.h"
#include "game/play/RaceStart.h"
#include "game/rules/LevelControl.h"
#include "online/MultiPlayerManager.h"
#include "ui/Text.h"

namespace qv {

// Whole seconds, the fraction dropped toward zero: a small negative value shows 0.
void Timer::showTime() {
    if (timeCounter) timeCounter->setText(std::to_string(static_cast<int>(time)));
}

void Timer::start() { showTime(); }

void Timer::update() {
    LevelControl* lc = LevelControl::instance();
    if (lc && lc->run().disconnected) {
        if (stopped_) return;
        stopped_ = true;
        if (pre) GameObject::destroy(pre.get());
        Debug::log("Countdown stopped");
        return;
    }
    // From 0.01 s a 0.02 s frame leaves -0.01, shown as 0, and the following frame starts the
    // match.
    if (time >= 0) {
        time -= Time::deltaTime();
        showTime();
        return;
    }
    if (matchStarted) return;
    // Set before the call, so startMatch is tried once even when it returns early.
    matchStarted = true;
    Debug::log("Match Starting " + name());
    startMatch();
}

void Timer::startMatch() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (!m || !(m->isConnected_ || m->isRobot_)) return;
    if (LevelControl* lc = LevelControl::instance()) lc->holdTurns();
    if (raceStarter)
        raceStarter->play();
    else
        Debug::logWarning("No countdown on this screen");
    if (pre) GameObject::destroy(pre.get());
}

}  // namespace qv
