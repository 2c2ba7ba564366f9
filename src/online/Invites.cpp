/*
 * Each update copies the manager's invitation count into the counter and the badge, writing only
 * on a difference. Opening the inbox raises enteredRoom before the request, because a failure can
 * be reported inside that very call.
 */
#include "online/Invites.h"

#include <string>

#include "engine/GameObject.h"
#include "online/MultiPlayerManager.h"
#include "ui/Text.h"

namespace qv {

void Invites::update() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    Text* t = countText.get();
    if (!m || !t) return;
    const std::string n = std::to_string(m->invitationsCount);
    if (t->text() != n) t->setText(n);
    if (GameObject* b = badge.get(); b && b->activeSelf() != (m->invitationsCount > 0))
        b->setActive(m->invitationsCount > 0);
}

void Invites::openInbox() {
    MultiPlayerManager* m = MultiPlayerManager::get();
    m->enteredRoom = true;
    m->acceptInvitationsFromInbox();
}

}  // namespace qv
