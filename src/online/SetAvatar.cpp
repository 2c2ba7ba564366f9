/*
 * Tries at start and then every frame until the opponent's picture is shown, since the connection
 * and the avatar may come later than this screen; avatarSet then ends the attempts.
 */
#include "online/SetAvatar.h"

#include "engine/Debug.h"
#include "online/MultiPlayerManager.h"
#include "online/SetPlayerAvatar.h"
#include "ui/Image.h"

namespace qv {

void SetAvatar::trySet() {
    if (avatarSet) return;
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (!m || !m->isConnected_ || m->OpponentAvatar.empty()) return;
    if (!avatar) avatar = getComponent<Image>();
    if (!SetPlayerAvatar::showPicture(avatar.get(), m->OpponentAvatar)) return;
    Debug::log("Changing image");
    avatarSet = true;
}

void SetAvatar::start() { trySet(); }
void SetAvatar::update() { trySet(); }

}  // namespace qv
