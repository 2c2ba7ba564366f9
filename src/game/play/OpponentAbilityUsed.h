#pragma once
#include "engine/Component.h"
#include "game/rules/LevelControl.h"

namespace qv {

class Text;

// The line on the opponent's panel that tells the player what the online opponent did to them.
class OpponentAbilityUsed : public Component {
public:
    Ref<Text> info;  // its own label when unset

    void abilityUsed(Abilities ability);
    const char* kindName() const override { return "OpponentAbilityUsed"; }

protected:
    void start() override;
};

}  // namespace qv
