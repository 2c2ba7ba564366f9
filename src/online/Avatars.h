#pragma once
#include <string>

#include "engine/Component.h"
#include "game/rules/LevelEnums.h"
#include "game/play/LevelPart.h"

namespace qv {

class GameObject;
class Image;

// The duel's avatars: each side's picture, the opponent's on the waiting panel, the ice over a frozen one.

// One side's avatar on the duel screen: the picture the duel manager downloaded for that side; against the
// robot, the player's own game-service picture. Until a person's picture arrives it keeps trying.
class SetPlayerAvatar : public Component {
public:
    PlayerType player = PlayerType::Player;
    bool avatarSet = false;
    Ref<Image> picture;  // where the avatar is shown; the object's own Image when unset

    void setAvatar();
    // Shows the stored picture `key` on `img` (whole picture, centred); false when the store lacks it.
    static bool showPicture(Image* img, const std::string& key);
    // The picture-store key an account picture address names ("picture:<key>"), or the address itself.
    static std::string pictureKeyOf(const std::string& avatarUrl);
    const char* kindName() const override { return "SetPlayerAvatar"; }

protected:
    void start() override;
    void update() override;
};

// The opponent's picture away from the play area (the waiting panel), once the duel manager has it.
class SetAvatar : public Component {
public:
    Ref<Image> avatar;  // the object's own Image when unset
    bool avatarSet = false;
    const char* kindName() const override { return "Setvatar"; }

protected:
    void start() override;
    void update() override;

private:
    void trySet();
};

// The ice block over a frozen side's avatar: the opponent's while the player's Freeze holds it, the
// player's while the opponent's Freeze holds the player.
class AvatarControl : public LevelPart {
public:
    using LevelPart::LevelPart;
    PlayerType player = PlayerType::Player;
    bool iceCubeInPlace = false;
    Ref<GameObject> iceBack, iceFront;  // hidden at first
    const char* kindName() const override { return "AvatarControl"; }

protected:
    void update() override;
};

}  // namespace qv
