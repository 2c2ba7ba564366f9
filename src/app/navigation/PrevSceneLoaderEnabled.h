#pragma once
#include "engine/Component.h"

namespace qv {

// Turns the back-navigation controller's handling of the back key off (while a dialog owns the key)
// and on again. Without a controller it does nothing.
class PrevSceneLoaderEnabled : public Component {
public:
    static void backEnabled(bool isEnabled);
    const char* kindName() const override { return "PrevSceneLoaderEnabled"; }
};

}  // namespace qv
