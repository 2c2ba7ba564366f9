#include "online/Avatars.h"

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "game/play/LevelControl.h"
#include "online/MultiPlayerManager.h"
#include "platform/GameServices.h"
#include "ui/Image.h"
#include "ui/PictureStore.h"
#include "ui/UIView.h"

namespace qv {

bool SetPlayerAvatar::showPicture(Image* img, const std::string& key) {
    if (!img || key.empty() || !PictureStore::get(key)) return false;
    img->shape = Image::Shape::Picture;
    img->picture = key;
    img->color = palette::text;  // no tint over a photo
    return true;
}

std::string SetPlayerAvatar::pictureKeyOf(const std::string& avatarUrl) {
    static const std::string prefix = "picture:";
    return avatarUrl.starts_with(prefix) ? avatarUrl.substr(prefix.size()) : avatarUrl;
}

void SetPlayerAvatar::setAvatar() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (!m) return;
    if (!picture) picture = getComponent<Image>();
    if (m->isRobot() && player == PlayerType::Player)
        if (GameServices* gs = GameServices::instance())
            if (auto user = gs->currentUser(); user && !user->avatarUrl.empty())
                showPicture(picture.get(), pictureKeyOf(user->avatarUrl));
    const std::string& key = player == PlayerType::Player ? m->PlayerAvatar : m->OpponentAvatar;
    if (!key.empty() && showPicture(picture.get(), key)) avatarSet = true;
}

void SetPlayerAvatar::start() { setAvatar(); }

void SetPlayerAvatar::update() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (!m || m->isRobot() || avatarSet) return;
    setAvatar();
}

void SetAvatar::trySet() {
    if (avatarSet) return;
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (!m || !m->isConnected() || m->OpponentAvatar.empty()) return;
    if (!avatar) avatar = getComponent<Image>();
    if (!SetPlayerAvatar::showPicture(avatar.get(), m->OpponentAvatar)) return;
    Debug::log("Changing image");
    avatarSet = true;
}

void SetAvatar::start() { trySet(); }
void SetAvatar::update() { trySet(); }

void AvatarControl::update() {
    LevelControl* lc = presenter();
    if (!lc) return;
    const bool frozen = player == PlayerType::Opponent ? lc->run().frozen : lc->run().playerFrozen;
    if (frozen && !iceCubeInPlace) {
        UIView::setShown(iceBack.get(), true);
        UIView::setShown(iceFront.get(), true);
        iceCubeInPlace = true;
    } else if (!frozen && iceCubeInPlace) {
        UIView::setShown(iceBack.get(), false);
        UIView::setShown(iceFront.get(), false);
        iceCubeInPlace = false;
    }
}

}  // namespace qv
