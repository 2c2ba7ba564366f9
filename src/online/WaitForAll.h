#pragma once
#include "engine/Component.h"

namespace qv {

class GameObject;
class Text;

// The waiting panel, on the pre-match card: tells the peer this side is ready, and once both are, shows the
// pre-match countdown. The card goes when the peer leaves before the start.
class WaitForAll : public Component {
public:
    Ref<GameObject> timer;  // the pre-match countdown panel, hidden until both sides are ready
    Ref<Text> waitingText;
    bool started = false;
    const char* kindName() const override { return "WaitForAll"; }

protected:
    void start() override;
    void update() override;
};

}  // namespace qv
