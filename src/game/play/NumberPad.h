#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "game/play/LevelPart.h"

namespace qv {

class CanvasGroup;
class GameObject;
class KitButton;
class LevelControl;

// The number pad: the key handlers, the check key that unlocks once the board is full, and the shake of a
// refused digit.

// The number pad's key handlers. Each digit key passes its own digit (the keys are named "N0".."N9").
class HandleNumpadInput : public LevelPart {
public:
    using LevelPart::LevelPart;
    // A digit key was pressed: types the digit at the cursor, within the turn and the link's limits.
    void numPadClick(int digit);
    // Removes the digit under the cursor (unless pinned) and moves the cursor left.
    void backspaceClick();
    const char* kindName() const override { return "HandleNumpadInput"; }
    // Whether a digit key press would type now: the player's own turn, or, once play is open, any time
    // until the end (the next guess typed ahead) unless the opponent's Freeze holds the player.
    static bool takesDigits(const LevelControl* presenter);
    // Whether CHECK would take the guess now: the player's own turn.
    static bool takesGuess(const LevelControl* presenter);

private:
    void refuse();
};

// Shows what the pad takes: the check key fades and shows its lock outside the player's turn (the next
// guess can still be typed ahead); the digit keys fade too when they take nothing (before play, after the
// end, while frozen). The keys stay pressable, so a refused digit still shakes the board and sounds;
// backspace works in any turn and keeps its look.
class NumpadLock : public LevelPart {
public:
    using LevelPart::LevelPart;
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
class CheckbuttonControl : public LevelPart {
public:
    using LevelPart::LevelPart;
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
class InvalidLinkInput : public LevelPart {
public:
    using LevelPart::LevelPart;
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
