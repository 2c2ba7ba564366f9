#pragma once
#include "engine/Component.h"

namespace qv {

class Text;

// A label that shows the level's hidden number once, when it is first shown.
class HiddenNumber : public Component {
public:
    Ref<Text> label;  // its own label when unset
    const char* kindName() const override { return "HiddenNumber"; }

protected:
    void start() override;
};

}  // namespace qv
