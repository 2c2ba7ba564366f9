#pragma once
#include "engine/Component.h"

namespace qv {

// A level or puzzle tile of the level select: its child label holds its number; pressing it opens that
// level or puzzle through the loading screen.
class OpenClick : public Component {
public:
    void StartGame();
    void StartPuzzle();
    // The whole number in the tile's label, or -1.
    int number() const;
    const char* kindName() const override { return "OpenClick"; }
};

}  // namespace qv
