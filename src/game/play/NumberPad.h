#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

class CanvasGroup;
class GameObject;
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
    // Whether a digit key press would type now (the player's own turn).
    static bool takesDigits();

private:
    void refuse();
};

// Shows the pad locked whenever it takes no digit (the opponent's turn, the turn changing, the run over):
// the digit keys fade, the check key fades too and shows its lock. The keys stay pressable, so a refused
// digit still shakes the board and sounds; backspace works in any turn and keeps its look.
class NumpadLock : public Component {
public:
    std::vector<Ref<CanvasGroup>> digitKeys;
    Ref<KitButton> check;
    Ref<CanvasGroup> checkGroup;
    Ref<GameObject> lockIcon;  // on the check key
    static constexpr float kLockedAlpha = 0.45f;
    const char* kindName() const override { return "NumpadLock"; }

protected:
    void lateUpdate() override;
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
