#pragma once
#include "engine/Component.h"

namespace qv {

class KitButton;

// Makes the check button usable exactly while every board position holds a digit (once play has
// opened), with a "CheckLocked" sound on each change except the very first locking.
class CheckbuttonControl : public Component {
public:
    Ref<KitButton> checkBtn;  // this object's button when not set
    bool unlockedOnce = false;
    bool locked = false;
    const char* kindName() const override { return "CheckbuttonControl"; }

protected:
    void start() override;
    void update() override;
};

}  // namespace qv
