#pragma once
#include "engine/Component.h"
#include "engine/Event.h"

namespace qv {

// The robot countdown on the screen where a quick match starts: when nobody has joined the search in
// time, the robot stand-in takes the opponent's place. The first search waits 20 s; after a failed or
// left room the next one waits 30 s.
class RobotInvoker : public Component {
public:
    bool startTimer = false;
    float timer = 20;

    // Starts the countdown (the quick-match button).
    void startInvoker() { startTimer = true; }

    const char* kindName() const override { return "RobotInvoker"; }

protected:
    void update() override;

private:
    // Once the search room has been left: the duel against the robot.
    void startRobotMatch();
    Event<>::Id roomLeftId_ = 0;
};

}  // namespace qv
