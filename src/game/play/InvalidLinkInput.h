#pragma once
#include "engine/Component.h"

namespace qv {

// Shakes its element when the number pad refuses a digit (it breaks the link, or it is not the
// player's turn).
class InvalidLinkInput : public Component {
public:
    // The shake: seconds and the largest change of scale.
    float duration = 0.5f;
    float strength = 1.3f;

    void invalidEffect();
    const char* kindName() const override { return "InvalidLinkInput"; }

protected:
    void start() override;

private:
    Task rewind();
};

}  // namespace qv
