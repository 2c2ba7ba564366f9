#pragma once
#include "engine/Component.h"

namespace qv {

// A locked level-select tile: pressing it only says no.
class LevelLocked : public Component {
public:
    void levelLocked();
    const char* kindName() const override { return "LevelLocked"; }
};

}  // namespace qv
