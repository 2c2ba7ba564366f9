#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

class Text;

// The profile's total score, kept current.
class SetScore : public Component {
public:
    Ref<Text> scoreText;
    const char* kindName() const override { return "SetScore"; }

protected:
    void update() override;
};

}  // namespace qv
