#include "online/WaitForAll.h"

#include "engine/GameObject.h"
#include "online/MultiPlayerManager.h"
#include "ui/Text.h"
#include "ui/UIView.h"

namespace qv {

void WaitForAll::start() {
    if (MultiPlayerManager* m = MultiPlayerManager::instance()) m->playerIsReady();
}

void WaitForAll::update() {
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
