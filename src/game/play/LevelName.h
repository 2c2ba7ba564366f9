#pragma once
#include "engine/Component.h"

namespace qv {

// A label showing the current level's name in upper case ("Puzzle 3" shows PUZZLE 3).
class LevelName : public Component {
public:
    const char* kindName() const override { return "LevelName"; }

protected:
    void onEnable() override;
};

}  // namespace qv
