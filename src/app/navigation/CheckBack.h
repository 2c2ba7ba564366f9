#pragma once
#include "engine/Component.h"

namespace qv {

// On a screen that carries it, the back key quits the game at once.
class CheckBack : public Component {
public:
    const char* kindName() const override { return "CheckBack"; }

protected:
    void update() override;
};

}  // namespace qv
