#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "game/play/LevelPart.h"

namespace qv {

class Image;
class Text;

// The level clock: takes one second at a time off the controller's `time` while it runs.
class ClockTicker : public LevelPart {
public:
    using LevelPart::LevelPart;
    // The clock's look while frozen and normally (icon names of its picture).
    std::string frozenClock = "snowflake", normalClock = "clock";
    bool timerRunning = false;
    float nextTime = 0;
    Ref<Text> timeCounter;
    Ref<Image> picture;

    void startTimer();
    void stopTimer();
    void onFreezeAbility(bool isFrozen);
    const char* kindName() const override { return "ClockTicker"; }

protected:
    void awake() override;
    void start() override;
    void update() override;

private:
    void show(int value);
    int shown_ = -1;
};

// The try counter: shows the controller's `steps`.
class StepCounter : public LevelPart {
public:
    using LevelPart::LevelPart;
    std::string frozenStep = "snowflake", normalStep = "steps";
    Ref<Text> stepsCounter;
    Ref<Image> picture;
    void onFreezeAbility(bool isFrozen);
    const char* kindName() const override { return "StepCounter"; }

protected:
    void awake() override;
    void start() override;
    void update() override;
};

// Puts the counter the current level needs (clock, try counter or none) into its holder, "CounterHolder".
class SetLevelCounters : public Component {
public:
    GameObject::Prefab clockPrefab, stepsPrefab;
    // Creates the counter; the screen calls it once the templates are set, before the first frame.
    void create();
    const char* kindName() const override { return "SetLevelCounters"; }
};

}  // namespace qv
