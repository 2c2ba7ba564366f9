#pragma once
#include "engine/Component.h"

namespace qv {

class GameObject;

// The number pad's key handlers. Digit keys are named one letter and their digit ("N0".."N9").
class HandleNumpadInput : public Component {
public:
    // A digit key was pressed: types its digit at the cursor, within the turn and the link's limits.
    void numPadClick(GameObject* btn);
    // Removes the digit under the cursor (unless pinned) and moves the cursor left.
    void backspaceClick();
    const char* kindName() const override { return "HandleNumpadInput"; }

private:
    void refuse();
};

}  // namespace qv
