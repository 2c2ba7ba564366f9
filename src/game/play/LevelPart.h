#pragma once
#include "engine/Ref.h"

namespace qv {

class LevelControl;

// A part of the level screen: it sends its inputs to the screen's presenter and reads the run from it.
// The screen's builder hands it the presenter, since the two belong to one screen; nothing looks it up.
class LevelPart {
public:
    explicit LevelPart(LevelControl* presenter);
    // Null once the presenter is gone (the screen is being torn down).
    LevelControl* presenter() const { return presenter_.get(); }

private:
    Ref<LevelControl> presenter_;
};

}  // namespace qv
