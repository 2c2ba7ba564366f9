#pragma once
#include <functional>

#include "engine/Component.h"

namespace qv {

// When created: one touch at a time, and the window leaves full-screen mode so the system status bar
// stays visible. A front end that can do either sets `apply`; the flags say what was asked for.
class DisableMultiTouch : public Component {
public:
    static inline std::function<void(bool multiTouch, bool fullScreen)> apply;
    static inline bool multiTouchEnabled = true;
    static inline bool fullScreen = true;
    const char* kindName() const override { return "DisableMultiTouch"; }

protected:
    void awake() override;
};

}  // namespace qv
