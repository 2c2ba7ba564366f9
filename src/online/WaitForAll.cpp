#include "online/WaitForAll.h"

#include "engine/GameObject.h"
#include "game/rules/LevelControl.h"
#include "online/MultiPlayerManager.h"
#include "ui/Text.h"
#include "ui/UIView.h"

namespace qv {

void WaitForAll::start() {
    if (MultiPlayerManager* m = MultiPlayerManager::instance()) m->playerIsReady();
}

void WaitForAll::update() {
    // The peer left before the start: the card goes, whether or not its countdown was on show yet.
    if (LevelControl* lc = LevelControl::instance(); lc && lc->run().disconnected) {
        if (!gameObject()->destroyRequested()) GameObject::destroy(gameObject());
        return;
    }
    if (started) return;
    MultiPlayerManager* m = MultiPlayerManager::instance();
    if (!m || !m->playerReady || !m->opponentReady) return;
    started = true;
    if (timer) {
        if (auto* v = timer->getComponent<UIView>())
            v->show();
        else
            timer->setActive(true);
    }
    if (waitingText) waitingText->setText("Match starting in...");
}

}  // namespace qv
