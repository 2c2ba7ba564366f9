#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "game/rules/LevelControl.h"

namespace qv {

// The visuals of the online opponent's Reveal and Freeze on this player's screen.
class OpponentEffectActivated : public Component {
public:
    GameObject::Prefab RevealEffect, FrozenEffect;
    Ref<GameObject> snowSpawn;

    void abilityUsed(Abilities ability);
    const char* kindName() const override { return "OpponentEffectActivated"; }

protected:
    void start() override;
};

}  // namespace qv
