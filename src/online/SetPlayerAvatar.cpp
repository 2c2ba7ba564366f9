/*
 * Puts a player's photo from PictureStore onto an Image, trying at start and then each frame until
 * one is shown. A key whose picture isn't stored yet changes nothing, so update simply tries
 * again. Robot matches get only the attempt at start.
 */
#include "online/SetPlayerAvatar.h"

#include "online/MultiPlayerManager.h"
#include "platform/GameServices.h"
#include "ui/Image.h"
#include "ui/PictureStore.h"

namespace qv {

bool SetPlayerAvatar::showPicture(Image* img, const std::string& key) {
    if (!img || key.empty() || !PictureStore::get(key)) return false;
    img->shape = Image::Shape::Picture;
    img->picture = key;
    img->color = palette::text;  // no tint over a photo
    return true;
}

// "picture:abc" gives "abc"; an address without the prefix comes back whole.
std::string SetPlayerAvatar::pictureKeyOf(const std::string& avatarUrl) {
    static const std::string prefix = "picture:";
    return avatarUrl.starts_with(prefix) ? avatarUrl.substr(prefix.size()) : avatarUrl;
}

void SetPlayerAvatar::setAvatar() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (!m) return;
    if (!picture) picture = getComponent<Image>();
    // This leaves avatarSet alone, and a showable PlayerAvatar below replaces the account's
    // picture.
    if (m->isRobot_ && player == PlayerType::Player)
        if (GameServices* gs = GameServices::instance())
            if (auto user = gs->currentUser(); user && !user->avatarUrl.empty())
                showPicture(picture.get(), pictureKeyOf(user->avatarUrl));
    const std::string& key = player == PlayerType::Player ? m->PlayerAvatar : m->OpponentAvatar;
    if (!key.empty() && showPicture(picture.get(), key)) avatarSet = true;
}

void SetPlayerAvatar::start() { setAvatar(); }

void SetPlayerAvatar::update() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (!m || m->isRobot_ || avatarSet) return;
    setAvatar();
}

}  // namespace qv
