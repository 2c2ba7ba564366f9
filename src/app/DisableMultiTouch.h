#pragma once
#include "engine/Component.h"

namespace qv {

// When created: one touch at a time, and the window leaves full-screen mode so the system status bar
// stays visible. The flags say what was asked for; no front end of this game has either to change.
class DisableMultiTouch : public Component {
public:
    bool multiTouchEnabled = true;
    bool fullScreen = true;
    const char* kindName() const override { return "DisableMultiTouch"; }

protected:
    void awake() override;
};

}  // namespace qv
