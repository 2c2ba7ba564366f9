#include "online/CreatnMatchOverlay.h"

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "online/BackNavigation.h"
#include "online/MultiPlayerManager.h"
#include "game/popups/PopupManager.h"
#include "ui/Text.h"

namespace qv {

namespace {
// The card owns the back key while it shows.
void setBackKey(bool enabled) {
    if (BackNavigation* nav = BackNavigation::instance()) nav->setBackEnabled(enabled);
}
}  // namespace

void CreatnMatchOverlay::listen() {
    MultiPlayerManager* m = MultiPlayerManager::instance.get();
    if (!m) return;
    if (connectedId_) m->_RoomConnectedCallback.remove(connectedId_);
    if (joinedId_) m->_RoomJoinedCallback.remove(joinedId_);
    connectedId_ = m->_RoomConnectedCallback.add(this, [this] { roomConnected(); });
    joinedId_ = m->_RoomJoinedCallback.add(this, [this] { roomJoined(); });
}

void CreatnMatchOverlay::start() {
    setBackKey(false);
    listen();
    visible = false;
    hide();
}

void CreatnMatchOverlay::onEnable() {
    setBackKey(false);
    listen();
    if (Text* t = status.get()) t->setText(kCreating);
}

void CreatnMatchOverlay::onDisable() { setBackKey(true); }

void CreatnMatchOverlay::onDestroy() { setBackKey(true); }

void CreatnMatchOverlay::hide() { gameObject()->setActive(false); }

void CreatnMatchOverlay::showOverlay() {
    if (destroyRequested() || !gameObject()) return;
    MultiPlayerManager* m = MultiPlayerManager::instance.get();
    Debug::log(m ? "MultiPlayerManager" : "MultiPlayerManager: none");
    if (m) m->showingWaitingRoom = true;
    visible = true;
    Debug::log("Overlay:" + gameObject()->name);
    gameObject()->setActive(true);
}

void CreatnMatchOverlay::roomConnected() {
    Debug::log("Room Before Overlay Connected");
    if (!visible) showOverlay();
    Debug::log("Room Overlay Connected");
    if (Text* t = status.get()) t->setText(kWaiting);
}

void CreatnMatchOverlay::roomJoined() {
    if (Text* t = status.get()) t->setText(kFound);
}

void CreatnMatchOverlay::cancelMatch() {
    Debug::log("Match Canceled");
    if (MultiPlayerManager* m = MultiPlayerManager::instance.get()) m->leaveRoom();
    if (Text* t = status.get()) t->setText(kLeaving);
}

void CreatnMatchOverlay::update() {
    MultiPlayerManager* m = MultiPlayerManager::instance.get();
    if (Input::backPressed()) {
        Debug::log("Back Match Canceled");
        if (m) m->leaveRoom();
        visible = false;
        hide();
    }
    if (!m) return;
    if (visible && !m->showingWaitingRoom) {
        visible = false;
        hide();
    }
    if (m->failedToCreateRoom) {
        hide();
        PopupManager::get()->showPopupWithCalbacks("OKMessagePopup", "Error", kFailedMessage, {"OK"}, {"OK"}, {{}},
                                                   -1);
        m->failedToCreateRoom = false;
    }
}

}  // namespace qv
