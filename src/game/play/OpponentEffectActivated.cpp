#include "game/play/OpponentEffectActivated.h"

#include "game/rules/DuelLink.h"
#include "game/sound/AudioManager.h"

namespace qv {

namespace {
// Only a duel against a connected person sends abilities.
DuelLink* onlinePeer() {
    DuelLink* d = DuelLink::instance();
    return d && d->isConnected() && !d->isRobot() ? d : nullptr;
}
}  // namespace

void OpponentEffectActivated::start() {
    if (DuelLink* d = onlinePeer()) {
        Ref<OpponentEffectActivated> self(this);
        d->onAbilityUsed(this, [self](int a) {
            if (self) self->abilityUsed(static_cast<Abilities>(a));
        });
    }
}

void OpponentEffectActivated::abilityUsed(Abilities ability) {
    if (ability == Abilities::Reveal) {
        AudioManager::dimMusic(2);
        AudioManager::PlaySound("TimeRunning");
        if (RevealEffect)
            if (GameObject* fx = GameObject::instantiate(RevealEffect, gameObject())) GameObject::destroy(fx, 3);
    } else if (ability == Abilities::Freeze) {
        AudioManager::dimMusic(15);
        AudioManager::PlaySound("SnowStorm");
        if (FrozenEffect)
            if (GameObject* fx = GameObject::instantiate(FrozenEffect, snowSpawn ? snowSpawn.get() : gameObject()))
                GameObject::destroy(fx, 15);
    }
}

}  // namespace qv
