#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

class LevelControl;

// A component of the level screen: it sends its inputs to the screen's presenter and reads the run from
// it. The screen's builder hands it the presenter, since the two belong to one screen; nothing looks it
// up. (A base of its own rather than a second base beside Component: one line of bases keeps the
// engine's component lookups as cheap as they were.)
class LevelPart : public Component {
public:
    explicit LevelPart(LevelControl* presenter);
    // Null once the presenter is gone (the screen is being torn down).
    LevelControl* presenter() const { return presenter_.get(); }

private:
    Ref<LevelControl> presenter_;
};

}  // namespace qv
