/*
 * Asks the duel manager for invitations at once and then every kPeriod, provided the player is
 * signed in at start.
 */
#include "online/SetInvites.h"

#include "online/MultiPlayerManager.h"
#include "platform/GameServices.h"

namespace qv {

void SetInvites::start() {
    GameServices* gs = GameServices::instance();
    if (gs && gs->isSignedIn()) startCoroutine(poll());
}

Task SetInvites::poll() {
    for (;;) {
        MultiPlayerManager::get()->getInvites();
        co_await waitForSecondsRealtime(kPeriod);
    }
}

}  // namespace qv
