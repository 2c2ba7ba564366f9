#include "app/DisableMultiTouch.h"

namespace qv {

void DisableMultiTouch::awake() {
    multiTouchEnabled = false;
    fullScreen = false;
    if (apply) apply(multiTouchEnabled, fullScreen);
}

}  // namespace qv
