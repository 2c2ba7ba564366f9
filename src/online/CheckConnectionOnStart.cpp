#include "online/CheckConnectionOnStart.h"

#include "engine/Debug.h"
#include "engine/SceneManager.h"
#include "online/MultiPlayerManager.h"
#include "game/popups/PopupManager.h"

namespace qv {

void CheckConnectionOnStart::start() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (m && (m->isConnected_ || m->isRobot_)) return;
    PopupManager::get()->showPopupWithCallbacks("OKMessagePopup", "Connection Lost",
                                               "Connection lost with the opponent,match will be cancelled.", {"OK"}, {"OK"},
                                               {[] { matchCanceled(); }}, -1);
    Debug::log("Popup shown");
}

void CheckConnectionOnStart::matchCanceled() { SceneManager::loadScene("MultiplayerMenu"); }

}  // namespace qv
