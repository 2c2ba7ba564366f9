#pragma once
#include "engine/Component.h"

namespace qv {

class Text;

// Keeps a label on the player's own duel number (playerNumber), as its digits run together.
class SetSecretNumber : public Component {
public:
    Ref<Text> secretNumberText;  // its own label when unset
    const char* kindName() const override { return "setSecretNumber"; }

protected:
    void start() override;
    void update() override;
};

}  // namespace qv
