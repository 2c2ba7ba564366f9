#pragma once
#include "engine/Component.h"
#include "game/rules/LevelEnums.h"

namespace qv {

class GameObject;

// The ice block over a frozen side's avatar: the opponent's while the player's Freeze holds it, the
// player's while the opponent's Freeze holds the player.
class AvatarControl : public Component {
public:
    PlayerType player = PlayerType::Player;
    bool iceCubeInPlace = false;
    Ref<GameObject> iceBack, iceFront;  // hidden at first
    const char* kindName() const override { return "AvatarControl"; }

protected:
    void update() override;
};

}  // namespace qv
