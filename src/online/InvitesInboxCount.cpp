/*
 * Keeps the caption on its own object in step with the manager's invitation count, writing only
 * when the text differs.
 */
#include "online/InvitesInboxCount.h"

#include "engine/GameObject.h"
#include "online/MultiPlayerManager.h"
#include "ui/Text.h"

namespace qv {

std::string InvitesInboxCount::caption(int invitationsCount) {
    if (invitationsCount <= 0) return "Invites Inbox";
    return "Invites Inbox(" + std::to_string(invitationsCount) + ")";
}

void InvitesInboxCount::update() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    Text* t = getComponent<Text>();
    if (!t) return;
    // Without a manager the count is 0 and the plain caption shows; 3 gives "Invites Inbox(3)".
    const std::string c = caption(m ? m->invitationsCount : 0);
    if (t->text() != c) t->setText(c);
}

void InvitesInboxCount::openInbox() { MultiPlayerManager::get()->acceptInvitationsFromInbox(); }

}  // namespace qv
