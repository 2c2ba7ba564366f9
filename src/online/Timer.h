#pragma once
#include "engine/Component.h"

namespace qv {

class GameObject;
class RaceStart;
class Text;

// The pre-match countdown: time for both players to choose their numbers, then the match starts.
class Timer : public Component {
public:
    Ref<RaceStart> raceStarter;  // the screen's 3-2-1 countdown, played when the match starts
    Ref<GameObject> pre;  // the pre-match panel, removed when the match starts
    bool matchStarted = false;
    Ref<Text> timeCounter;
    float time = 30;  // seconds
    // Both sides are in: the race countdown plays and the pre-match panel goes. Nothing without a
    // connected peer or the robot stand-in.
    void startMatch();
    const char* kindName() const override { return "Timer"; }

protected:
    void start() override;
    void update() override;

private:
    void showTime();
    bool stopped_ = false;
};

}  // namespace qv
