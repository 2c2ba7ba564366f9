#pragma once
#include "engine/Component.h"

namespace qv {

class Toggle;

// The settings switch for tutorials: shows whether they are on and turns them on or off.
class ToggleTutorial : public Component {
public:
    Toggle* toggle = nullptr;  // the toggle on this element when left null
    void toggleTutorial(bool state);
    const char* kindName() const override { return "ToggleTutorial"; }

protected:
    void start() override;
};

}  // namespace qv
