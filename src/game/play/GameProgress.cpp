#include "game/play/GameProgress.h"

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "game/sound/AudioManager.h"
#include "ui/Image.h"
#include "ui/ParticleEffect.h"
#include "ui/ProgressBar.h"

namespace qv {

void GameProgress::start() {
    LevelControl* lc = presenter();
    if (lc) lc->freezeLevelCallback.add(this, [this](bool f) { onFreezeAbility(f); });
    auto lvl = levelManager().currentLevel;
    if (opponent) opponent->setActive(lvl && LevelControl::isDuelType(lvl->type));
    if (lc) lc->progressMadeCallback.add(this, [this](float pr, bool type) { progressMade(pr, type); });
}

void GameProgress::progressMade(float pr, bool type) {
    if (fillEffect) fillEffect->play();
    const float toValue = pr / 100.0f;
    startCoroutine(type ? progressOp(toValue) : progressPlayer(toValue));
}

Task GameProgress::rise(Ref<ProgressBar> bar, float toValue) {
    // Steps of 0.01 due every 0.02 s after a 0.3 s pause: 0.5 a second. A wait ends on the first frame
    // after its time, so each step is counted from when it was due, not from when the frame came, and a
    // frame takes every step that has come due since the last one: the rate holds at any frame rate.
    const int64_t stepUs = Time::toMicros(kStepSeconds);
    int64_t dueUs = Time::timeUs() + Time::toMicros(kPauseSeconds);
    co_await waitForSeconds(kPauseSeconds);
    while (bar && bar->value < toValue) {
        const int64_t nextUs = dueUs + stepUs;
        if (Time::timeUs() < nextUs) {
            co_await waitForSeconds(Time::toSecondsExact(nextUs - Time::timeUs()));
            continue;
        }
        dueUs = nextUs;
        bar->value += kStep;
    }
    if (bar) bar->value = toValue;
}

Task GameProgress::progressPlayer(float toValue) { return rise(slPlayer, toValue); }
Task GameProgress::progressOp(float toValue) { return rise(slOpponent, toValue); }

void GameProgress::onFreezeAbility(bool isFrozen) {
    if (!racerSprite) return;
    racerSprite->icon = isFrozen ? frozenRacer : unfrozenRacer;
    racerSprite->color = isFrozen ? frozenTint : unfrozenTint;
}

void Versus::clash() { startCoroutine(clashLater()); }

Task Versus::clashLater() {
    co_await waitForSeconds(0.1);
    AudioManager::PlaySound("Versus");
}

}  // namespace qv
