#include "game/play/ClockTicker.h"

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "game/rules/DuelLink.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "ui/Image.h"
#include "ui/Text.h"

namespace qv {

void ClockTicker::awake() {
    timeCounter = gameObject()->getComponentInChildren<Text>(true);
    picture = gameObject()->getComponentInChildren<Image>(true);
}

void ClockTicker::show(int value) {
    shown_ = value;
    if (timeCounter) timeCounter->setText(std::to_string(value));
}

void ClockTicker::start() {
    auto lvl = levelManager().currentLevel;
    if (!lvl) return;
    show(lvl->targetTime);
    if (LevelControl* lc = presenter()) {
        lc->setClock(lvl->targetTime);
        lc->freezeLevelCallback.add(this, [this](bool f) { onFreezeAbility(f); });
    }
}

void ClockTicker::startTimer() {
    nextTime = Time::timeSinceLevelLoad();
    timerRunning = true;
}

void ClockTicker::stopTimer() { timerRunning = false; }

void ClockTicker::onFreezeAbility(bool isFrozen) {
    if (picture) picture->icon = isFrozen ? frozenClock : normalClock;
    if (isFrozen) {
        timerRunning = false;
    } else {
        nextTime = Time::timeSinceLevelLoad();
        timerRunning = true;
    }
}

void ClockTicker::update() {
    LevelControl* lc = presenter();
    if (!lc) return;
    const float now = Time::timeSinceLevelLoad();
    // The clock stands while the opponent's Freeze holds the player, and while the referee holds the duel.
    if (LevelControl::duelIsConnected() && (lc->run().playerFrozen || (DuelLink::instance() && DuelLink::instance()->held()))) {
        nextTime = now;
        return;
    }
    if (shown_ == 0 && lc->run().time > 0) {
        // Restarted from zero by an extension: show the new value for a full second first.
        show(lc->run().time);
        nextTime = now + 1;
    } else if (timerRunning && lc->run().time > 0 && now >= nextTime && !lc->run().alreadyFinished) {
        lc->tickClock();
        show(lc->run().time);
        nextTime += 1;
    } else if (lc->run().time >= 0 && lc->run().time != shown_) {
        // A checkpoint bonus changed the value: show it at once.
        show(lc->run().time);
    }
    auto lvl = levelManager().currentLevel;
    if (lvl && lvl->type == LevelType::TimedDuel && lc->run().inspired) gameObject()->setActive(false);
}

void StepCounter::awake() {
    stepsCounter = gameObject()->getComponentInChildren<Text>(true);
    picture = gameObject()->getComponentInChildren<Image>(true);
}

void StepCounter::start() {
    auto lvl = levelManager().currentLevel;
    if (!lvl) return;
    const int steps = levelManager().currentPuzzle ? levelManager().currentPuzzle->tries : lvl->targetSteps;
    if (stepsCounter) stepsCounter->setText(std::to_string(steps));
    if (LevelControl* lc = presenter()) {
        lc->setTriesLeft(steps);
        lc->freezeLevelCallback.add(this, [this](bool f) { onFreezeAbility(f); });
    }
}

void StepCounter::update() {
    if (LevelControl* lc = presenter(); lc && stepsCounter) stepsCounter->setText(std::to_string(lc->run().steps));
}

void StepCounter::onFreezeAbility(bool isFrozen) {
    if (picture) picture->icon = isFrozen ? frozenStep : normalStep;
}

void SetLevelCounters::create() {
    auto lvl = levelManager().currentLevel;
    if (!lvl) return;
    const LevelType t = lvl->type;
    GameObject::Prefab* which = nullptr;
    if (t == LevelType::TimeTrial || t == LevelType::TimedDuel || t == LevelType::TimedCheckPoints)
        which = &clockPrefab;
    else if (t == LevelType::Steps || levelManager().currentPuzzle)
        which = &stepsPrefab;
    else if (t == LevelType::Duel && (LevelControl::duelIsConnected() || LevelControl::duelIsRobot()))
        which = &clockPrefab;
    if (which && *which) GameObject::instantiate(*which, gameObject());
}

}  // namespace qv
