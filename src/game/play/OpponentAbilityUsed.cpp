#include "game/play/OpponentAbilityUsed.h"

#include "game/rules/DuelLink.h"
#include "game/sound/AudioManager.h"
#include "ui/Text.h"

namespace qv {

namespace {
// Only a duel against a connected person sends abilities.
DuelLink* onlinePeer() {
    DuelLink* d = DuelLink::instance();
    return d && d->isConnected() && !d->isRobot() ? d : nullptr;
}
}  // namespace

void OpponentAbilityUsed::start() {
    if (!info) info = getComponent<Text>();
    if (DuelLink* d = onlinePeer()) {
        Ref<OpponentAbilityUsed> self(this);
        d->onAbilityUsed(this, [self](int a) {
            if (self) self->abilityUsed(static_cast<Abilities>(a));
        });
    }
}

void OpponentAbilityUsed::abilityUsed(Abilities ability) {
    if (!info) return;
    if (ability == Abilities::Reveal) info->setText("Exposed");
    else if (ability == Abilities::Freeze) info->setText("You Are Frozen");
}

}  // namespace qv
