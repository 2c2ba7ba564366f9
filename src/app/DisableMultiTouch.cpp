#include "app/DisableMultiTouch.h"

namespace qv {

void DisableMultiTouch::awake() {
    multiTouchEnabled = false;
    fullScreen = false;
}

}  // namespace qv
