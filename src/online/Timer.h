#pragma once
#include "engine/Component.h"

namespace qv {

class ButtonClickHandle;
class GameObject;
class Text;

// The pre-match countdown: time for both players to choose their numbers, then the match starts.
class Timer : public Component {
public:
    Ref<ButtonClickHandle> handler;
    Ref<GameObject> pre;  // the pre-match panel, removed when the match starts
    bool matchStarted = false;
    Ref<Text> timeCounter;
    float time = 30;  // seconds
    const char* kindName() const override { return "Timer"; }

protected:
    void start() override;
    void update() override;

private:
    void showTime();
    bool stopped_ = false;
};

}  // namespace qv
