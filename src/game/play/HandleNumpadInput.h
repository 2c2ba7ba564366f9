#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

class CanvasGroup;
class GameObject;
class KitButton;

// The number pad's key handlers. Digit keys are named one letter and their digit ("N0".."N9").
class HandleNumpadInput : public Component {
public:
    // A digit key was pressed: types its digit at the cursor, within the turn and the link's limits.
    void numPadClick(GameObject* btn);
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

}  // namespace qv
