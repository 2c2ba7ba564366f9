#pragma once
#include "engine/Component.h"

namespace qv {

class KitButton;

// The number pad: the key handlers, the check key that unlocks once the board is full, and the shake of a
// refused digit.

// The number pad's key handlers. Each digit key passes its own digit (the keys are named "N0".."N9").
class HandleNumpadInput : public Component {
public:
    // A digit key was pressed: types the digit at the cursor, within the turn and the link's limits.
    void numPadClick(int digit);
    // Removes the digit under the cursor (unless pinned) and moves the cursor left.
    void backspaceClick();
    const char* kindName() const override { return "HandleNumpadInput"; }

private:
    void refuse();
};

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

// Shakes its element when the number pad refuses a digit (it breaks the link, or it is not the
// player's turn).
class InvalidLinkInput : public Component {
public:
    // The shake: seconds and the largest change of scale.
    float duration = 0.5f;
    float strength = 1.3f;

    void invalidEffect();
    const char* kindName() const override { return "InvalidLinkInput"; }

protected:
    void start() override;

private:
    Task rewind();
};

}  // namespace qv
